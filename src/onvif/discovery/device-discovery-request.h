// Finds WS-Discovery devices on every local interface, over IPv4 and IPv6, and yields an item each time one is added
// or gone. It probes in rounds (the Probe at once and three more times within 250 ms; devices silent for the round's
// first 1.5 s are gone; a round every 10 s), and listens for Hello and Bye all the time. It runs until cancelled, or
// fails at start when no socket could be opened.
//
// Start runs DoStart on the calling thread; the handlers run on pool threads. Everything here is touched only under
// the request's mutex, which the framework holds around DoStart and every handler.
#pragma once

#include "onvif/discovery/device-table.h"
#include "onvif/discovery/discovery-messages.h"
#include "zebbase/net/udp-socket.h"
#include "zebbase/req/enum-request.h"
#include "zebbase/req/network-meta-request.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ONVIF {

class DeviceDiscoveryRequestImpl
    : public zebbase::NetworkMetaRequest<zebbase::EnumRequest<DeviceItem, DeviceDiscoveryRequestImpl>> {
public:
    // The hop limit of every Probe sent.
    explicit DeviceDiscoveryRequestImpl(std::uint8_t hopLimit);

private:
    using ReadRequest = zebbase::IUDPSocket::ReadRequest;

    void DoStart() override;
    std::shared_ptr<zebbase::IUDPSocket> SetupRequest(const zebbase::IPAddress& local, std::uint16_t port,
                                                      bool perInterface, std::vector<zebbase::IPAddress> groups);
    bool IsEnding() const;
    void StartProbeRound();
    void SendProbe(const std::shared_ptr<zebbase::IUDPSocket>& socket, const zebbase::IPAddress& group);
    void SendProbes();
    void OnProbeRoundEnd();
    void OnProbeMatch(const std::shared_ptr<ReadRequest>& read);
    void OnHelloBye(const std::shared_ptr<ReadRequest>& read);
    void Report(DeviceTable::Items& items);

    const std::uint8_t m_hopLimit;
    std::shared_ptr<zebbase::IUDPSocket> m_listener4;
    std::shared_ptr<zebbase::IUDPSocket> m_listener6;
    std::shared_ptr<zebbase::IUDPSocket> m_probe4;
    std::shared_ptr<zebbase::IUDPSocket> m_probe6;
    DiscoveryMessages m_messages;
    DeviceTable m_devices;
    std::string m_messageId;
    std::shared_ptr<const std::string> m_encodedProbe; // each write of it holds it too
    bool m_probeRoundActive = false;
};

} // namespace ONVIF
