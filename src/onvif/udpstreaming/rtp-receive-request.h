// Receives the RTP and RTCP of an RTSP session's media sections over UDP (RFC 3550): a socket pair per section, on
// client ports it finds itself, on the section's own port, or for a multicast section on the group's ports that the
// SETUP answer names. It opens the path with one small RTP packet, answers each sender report with a receiver report,
// and reports a stop of the media after 3 s. Reads complete on pool threads; the lock guards the sections, and packets
// are handed on after it is released, never under the session lock.
#pragma once

#include "onvif/udpstreaming/media-watchdog.h"
#include "onvif/udpstreaming/receive-request.h"
#include "zebbase/net/udp-socket.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ONVIF {

class RTPReceiveRequest : public IReceiveRequest, public std::enable_shared_from_this<RTPReceiveRequest> {
public:
    static constexpr std::uint16_t FirstPort = 5000;
    static constexpr std::uint16_t PortRange = 1000;
    static constexpr int PortAttempts = 500;
    static constexpr std::uint64_t RtpBuffers = 345;
    static constexpr std::uint64_t RtcpBuffers = 10;
    static constexpr std::uint64_t BufferSize = 1520;

    // The session's sections get their client ports from Init. Media are taken from the session's network and from
    // the stream URL's host.
    RTPReceiveRequest(SDPSession& session, const zebbase::IPAddress& urlHost);
    ~RTPReceiveRequest() override;

    bool Init(zebbase::AddressType addressType) override;
    bool OnSetupAnswer(SDPSubsession& subsession, const SetupResponse& answer) override;
    void Start(PacketHandler handler) override;
    void MediaStarted() override;
    void Cancel() override;
    void Close() override;

    std::uint32_t GetSsrc() const { return m_ssrc; }

private:
    struct Section {
        const SDPSubsession* subsession = nullptr;
        std::uint32_t mediaType = mtNone;
        std::map<std::uint8_t, SDPPayloadType> payloadTypes;
        zebbase::IPAddress address;
        bool multicast = false;
        std::shared_ptr<zebbase::IUDPSocket> rtpSocket;
        std::shared_ptr<zebbase::IUDPSocket> rtcpSocket;
        std::shared_ptr<zebbase::IRequest> rtpRead;
        std::shared_ptr<zebbase::IRequest> rtcpRead;
        std::map<std::uint8_t, PayloadTiming> timings;
        std::optional<std::uint16_t> lastSeq;
        zebbase::EndPoint destination; // the server's RTP port; invalid when the answer named none
    };
    struct Item {
        std::shared_ptr<zebbase::UDPData> datagram;
        std::uint32_t mediaType;
        const SDPPayloadType* format;
        std::optional<SenderReportTiming> timing;
    };

    bool OpenPair(Section& section, std::uint16_t port, const zebbase::UDPSocketOptions& options);
    bool SearchPorts(Section& section);
    bool FromSource(const zebbase::EndPoint& sender) const;
    void StartReads(std::size_t index);
    void OnRtp(std::size_t index, const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read);
    void OnRtcp(std::size_t index, const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read);
    void SendReceiverReport(const Section& section);
    void Send(const std::shared_ptr<zebbase::IUDPSocket>& socket, const zebbase::EndPoint& to,
              std::shared_ptr<std::vector<std::uint8_t>> bytes);
    void OnMediaStopped();
    void Deliver(const RtpPacketCbArg& arg);

    SDPSession* m_session; // until Init has copied its sections
    const zebbase::Network m_network;
    const zebbase::IPAddress m_urlHost;
    const std::uint32_t m_ssrc; // ours, one for every receiver, for the receiver reports

    zebbase::Mutex m_mutex;
    // Held while a packet is handed on, so that they go one at a time, whichever socket they came from, and Cancel
    // can wait for the one under way; recursive, as the handler may cancel.
    zebbase::RecursiveMutex m_deliveryMutex;
    std::vector<Section> m_sections;
    std::vector<std::shared_ptr<zebbase::IUDPSocket>> m_sockets; // every socket made, used or not
    PacketHandler m_handler;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_failed{false};
    zebbase::AddressType m_addressType = zebbase::AddressType::IPv4;
    const std::shared_ptr<MediaWatchdog> m_watchdog = std::make_shared<MediaWatchdog>();
};

} // namespace ONVIF
