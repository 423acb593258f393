#include "onvif/discovery/device-discovery-request.h"

#include "zebbase/base/random-engine.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/net/local-addresses.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/req/error-category.h"

#include <string_view>
#include <utility>

namespace ONVIF {

namespace {

constexpr std::uint16_t DiscoveryPort = 3702;
constexpr std::uint64_t ReadBuffers = 800;
constexpr std::uint64_t DatagramSize = 5120;
constexpr int Resends = 3;
constexpr std::uint32_t ResendMinMs = 50;
constexpr std::uint32_t ResendMaxMs = 250;
constexpr std::int64_t RoundOpenMs = 1500;
constexpr std::int64_t RoundPeriodMs = 10000;

// Parsed when used: a static address would start Winsock while the DLL is being loaded.
zebbase::IPAddress Group4()
{
    return zebbase::IPAddress(std::string("239.255.255.250"));
}

zebbase::IPAddress Group6()
{
    return zebbase::IPAddress(std::string("FF02::C"));
}

std::string_view BytesOf(const zebbase::UDPData& datagram)
{
    return {reinterpret_cast<const char*>(datagram.data), static_cast<std::size_t>(datagram.transferred)};
}

} // namespace

DeviceDiscoveryRequestImpl::DeviceDiscoveryRequestImpl(std::uint8_t hopLimit)
    : NetworkMetaRequest(true), m_hopLimit(hopLimit), m_messageId(DiscoveryMessages::MakeMessageId())
{}

void DeviceDiscoveryRequestImpl::DoStart()
{
    using zebbase::AddressType;
    using zebbase::IPAddress;
    m_listener4 = SetupRequest(IPAddress::Any(AddressType::IPv4), DiscoveryPort, false, {Group4()});
    m_probe4 = SetupRequest(IPAddress::Any(AddressType::IPv4), 0, true, {});
    if (zebbase::PlatformSupportsIPv6()) {
        m_listener6 = SetupRequest(IPAddress::Any(AddressType::IPv6), DiscoveryPort, false, {Group6()});
        m_probe6 = SetupRequest(IPAddress::Any(AddressType::IPv6), 0, true, {});
    }
    if (!m_listener4 && !m_probe4 && !m_listener6 && !m_probe6) {
        ZEBBASE_LOG(2, "No network adapters found, device discovery failed");
        SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    StartProbeRound();
}

std::shared_ptr<zebbase::IUDPSocket> DeviceDiscoveryRequestImpl::SetupRequest(const zebbase::IPAddress& local,
                                                                              std::uint16_t port, bool perInterface,
                                                                              std::vector<zebbase::IPAddress> groups)
{
    zebbase::UDPSocketOptions options;
    const bool listener = !groups.empty();
    options.multicastGroups = std::move(groups);
    options.ttl = m_hopLimit;
    options.perInterface = perInterface;
    auto socket = zebbase::IUDPSocket::Create(zebbase::EndPoint(local, port), options);
    if (!socket) {
        ZEBBASE_LOG(2, "Could not create socket to listen to "
                           << local.ToStringA() << ":" << port
                           << " hello and bye messages will not be received on that endpoint.");
        return nullptr;
    }
    AddSocket(socket);
    const auto read = CreateSubRequest([&] { return socket->ReqRead(ReadBuffers, DatagramSize, 0); });
    if (listener)
        StartSubRequest(read, &DeviceDiscoveryRequestImpl::OnHelloBye);
    else
        StartSubRequest(read, &DeviceDiscoveryRequestImpl::OnProbeMatch);
    return socket;
}

bool DeviceDiscoveryRequestImpl::IsEnding() const
{
    return IsTerminating() || GetStatus() != zebbase::Status::Running;
}

void DeviceDiscoveryRequestImpl::StartProbeRound()
{
    if (IsEnding())
        return;
    m_probeRoundActive = true;
    m_devices.StartRound();
    m_encodedProbe = m_messages.EncodeProbe(m_messageId);
    SendProbes();
    for (int i = 0; i < Resends; ++i) {
        const auto delay = zebbase::SharedRandom::Uniform(ResendMinMs, ResendMaxMs);
        StartSubRequest(CreateSubRequest([&] { return zebbase::ReqDelay(zebbase::Time::FromMilliseconds(delay)); }),
                        [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer) {
                            if (timer->GetStatus() == zebbase::Status::Succeeded)
                                SendProbes();
                        });
    }
    StartSubRequest(CreateSubRequest([] { return zebbase::ReqDelay(zebbase::Time::FromMilliseconds(RoundOpenMs)); }),
                    [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer) {
                        if (timer->GetStatus() == zebbase::Status::Succeeded)
                            OnProbeRoundEnd();
                    });
    StartSubRequest(CreateSubRequest([] { return zebbase::ReqDelay(zebbase::Time::FromMilliseconds(RoundPeriodMs)); }),
                    [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer) {
                        if (timer->GetStatus() == zebbase::Status::Succeeded)
                            StartProbeRound();
                    });
}

void DeviceDiscoveryRequestImpl::SendProbes()
{
    SendProbe(m_probe4, Group4());
    SendProbe(m_probe6, Group6());
}

// A write that fails (a link without a route, a pulled cable) does not end discovery: the next round sends again.
void DeviceDiscoveryRequestImpl::SendProbe(const std::shared_ptr<zebbase::IUDPSocket>& socket,
                                           const zebbase::IPAddress& group)
{
    if (!socket || !m_encodedProbe)
        return;
    const auto text = m_encodedProbe;
    const auto write = CreateSubRequest(
        [&] { return socket->ReqWrite(zebbase::EndPoint(group, DiscoveryPort), text->data(), text->size()); }, false);
    StartSubRequest(write, [text](const std::shared_ptr<zebbase::IUDPSocket::WriteRequest>&) {});
}

void DeviceDiscoveryRequestImpl::OnProbeRoundEnd()
{
    if (IsEnding())
        return;
    DeviceTable::Items items;
    m_devices.EndRound(items);
    Report(items);
    m_messageId = DiscoveryMessages::MakeMessageId();
    m_probeRoundActive = false;
}

void DeviceDiscoveryRequestImpl::OnProbeMatch(const std::shared_ptr<ReadRequest>& read)
{
    DeviceTable::Items items;
    while (read->Next()) {
        const auto& datagram = read->Get();
        if (IsEnding() || !m_probeRoundActive || !datagram)
            continue;
        if (datagram->truncated) {
            ZEBBASE_LOG(2, "The buffer is too small to hold the entire ProbeMatch packet.");
            continue;
        }
        for (auto& record : m_messages.DecodeProbeMatches(BytesOf(*datagram), m_messageId))
            m_devices.OnProbeMatch(std::move(record), items);
    }
    Report(items);
}

void DeviceDiscoveryRequestImpl::OnHelloBye(const std::shared_ptr<ReadRequest>& read)
{
    DeviceTable::Items items;
    while (read->Next()) {
        const auto& datagram = read->Get();
        if (IsEnding() || !datagram)
            continue;
        auto message = m_messages.DecodeHelloBye(BytesOf(*datagram));
        if (!message.valid)
            continue;
        if (message.isHello)
            m_devices.OnHello(std::move(message.record), items);
        else
            m_devices.OnBye(message.record, items);
    }
    Report(items);
}

void DeviceDiscoveryRequestImpl::Report(DeviceTable::Items& items)
{
    if (items.empty())
        return;
    for (auto& item : items)
        AddItem(std::move(item));
    Defer([this] { Notify(); });
}

} // namespace ONVIF
