// Receives a raw MPEG-2 transport stream sent in plain UDP datagrams (a session whose one section has the protocol
// "UDP"): one socket on the section's port, joined to its group when the address is a multicast one, handing on each
// whole datagram from the expected source, and reporting a stop after 3 s. It sends nothing. Reads complete on pool
// threads; the lock guards the socket and its read, and datagrams are handed on one at a time after it is released.
#pragma once

#include "onvif/udpstreaming/media-watchdog.h"
#include "onvif/udpstreaming/receive-request.h"
#include "zebbase/net/udp-socket.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ONVIF {

class TSReceiveRequest : public IReceiveRequest, public std::enable_shared_from_this<TSReceiveRequest> {
public:
    static constexpr std::uint64_t Buffers = 345;
    static constexpr std::uint64_t BufferSize = 1520;

    TSReceiveRequest(SDPSession& session, const zebbase::IPAddress& urlHost);
    ~TSReceiveRequest() override;

    bool Init(zebbase::AddressType addressType) override;
    bool OnSetupAnswer(SDPSubsession& subsession, const SetupResponse& answer) override;
    void Start(PacketHandler handler) override;
    void MediaStarted() override;
    void Cancel() override;
    void Close() override;

private:
    void OnData(const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read);
    void OnMediaStopped();

    SDPSession* m_session; // until Init
    const zebbase::Network m_network;
    const zebbase::IPAddress m_urlHost;
    std::uint32_t m_mediaType = mtNone;
    SDPPayloadType m_tsFormat;

    zebbase::Mutex m_mutex;
    // Held while datagrams are handed on, so that Cancel can wait for them; recursive, as the handler may cancel.
    zebbase::RecursiveMutex m_deliveryMutex;
    std::shared_ptr<zebbase::IUDPSocket> m_socket;
    std::shared_ptr<zebbase::IRequest> m_read;
    PacketHandler m_handler;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_failed{false};
    const std::shared_ptr<MediaWatchdog> m_watchdog = std::make_shared<MediaWatchdog>();
};

} // namespace ONVIF
