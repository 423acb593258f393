#include "onvif/soap/service-addrs.h"

#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

bool IsSet(const zebbase::URL& address)
{
    return !address.GetText().empty();
}

// The text to log: cameras put passwords into the URLs they report.
std::wstring Logged(const zebbase::URL& address)
{
    return address.WithoutCredentials().GetText();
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
                           << Logged(*first) << " and " << Logged(address)
                           << ", usage of device behind port forwarding and nat detection impossible");
        return;
    }
}

void ServiceAddrs::MoveToDeviceEndpoint(zebbase::URL& address)
{
    if (!(address.GetHost() == m_deviceUrl.GetHost())) {
        m_natDetected = true;
        address.SetHost(m_deviceUrl.GetHost());
        ZEBBASE_LOG(2, "Different host in " << Logged(address) << " than in device service URL "
                                            << Logged(m_addresses[Service::Device])
                                            << " probably due to NAT, patching to  " << Logged(m_deviceUrl));
    }
    if (address.GetPort() != m_deviceUrl.GetPort()) {
        m_natDetected = true;
        address.SetPort(m_deviceUrl.GetPort());
        ZEBBASE_LOG(2, "Different port in " << Logged(address) << " than in device service URL "
                                            << Logged(m_addresses[Service::Device])
                                            << " probably due to NAT, patching to  " << Logged(m_deviceUrl));
    }
}

// With endpoints of their own, each address needs its own connection, which only an IP address can have. A Device
// address that the device left empty or unreadable keeps the URL that reached it.
void ServiceAddrs::SetComplete()
{
    CheckEndpoints();
    if (m_endpointsDiffer) {
        for (auto& address : m_addresses)
            if (IsSet(address) && !address.GetHost().HasAddress())
                address = zebbase::URL::MakeEmpty();
    } else {
        for (auto& address : m_addresses)
            if (IsSet(address))
                MoveToDeviceEndpoint(address);
    }
    if (!IsSet(m_addresses[Service::Device]))
        m_addresses[Service::Device] = m_deviceUrl;
}

} // namespace ONVIF
