#include "onvif/soap/service-addrs.h"

#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

bool IsSet(const zebbase::URL& address)
{
    return !address.GetText().empty();
}

bool SameEndpoint(const zebbase::URL& a, const zebbase::URL& b)
{
    return a.GetPort() == b.GetPort() && a.GetHost() == b.GetHost();
}

} // namespace

const char* ServiceName(ServiceType type)
{
    static constexpr const char* kNames[Service::Count] = {
        "Analytics", "Device", "Event",  "Imaging",         "Media",   "PTZ",      "Receiver",
        "Recording", "Search", "Replay", "AnalyticsDevice", "Display", "DeviceIO",
    };
    return type < Service::Count ? kNames[type] : nullptr;
}

ServiceAddrs::ServiceAddrs(const zebbase::URL& deviceUrl) : m_deviceUrl(deviceUrl)
{
    m_addresses[Service::Device] = deviceUrl;
}

// Only the first set address is compared with the others.
void ServiceAddrs::CheckEndpoints()
{
    const zebbase::URL* first = nullptr;
    for (const auto& address : m_addresses) {
        if (!IsSet(address))
            continue;
        if (!first) {
            first = &address;
            continue;
        }
        if (SameEndpoint(*first, address))
            continue;
        m_endpointsDiffer = true;
        ZEBBASE_LOG(2, "Different ports and/or hosts used in different service addresses "
                           << first->GetText() << " and " << address.GetText()
                           << ", usage of device behind port forwarding and nat detection impossible");
        return;
    }
}

void ServiceAddrs::MoveToDeviceEndpoint(zebbase::URL& address)
{
    if (!(address.GetHost() == m_deviceUrl.GetHost())) {
        m_natDetected = true;
        address.SetHost(m_deviceUrl.GetHost());
        ZEBBASE_LOG(2, "Different host in " << address.GetText() << " than in device service URL "
                                            << m_addresses[Service::Device].GetText()
                                            << " probably due to NAT, patching to  " << m_deviceUrl.GetText());
    }
    if (address.GetPort() != m_deviceUrl.GetPort()) {
        m_natDetected = true;
        address.SetPort(m_deviceUrl.GetPort());
        ZEBBASE_LOG(2, "Different port in " << address.GetText() << " than in device service URL "
                                            << m_addresses[Service::Device].GetText()
                                            << " probably due to NAT, patching to  " << m_deviceUrl.GetText());
    }
}

void ServiceAddrs::SetComplete()
{
    CheckEndpoints();
    if (m_endpointsDiffer)
        return;
    for (auto& address : m_addresses)
        if (IsSet(address))
            MoveToDeviceEndpoint(address);
}

} // namespace ONVIF
