/*
 * Init, OnSetupAnswer and Start run in that order and build up the same section records: the
 * ports, then the server's address, then the running reads. From there OnRtp and OnRtcp filter
 * what arrives under m_mutex. A sender report parsed by OnRtcp waits in the section's timings
 * until the next RTP packet of each payload type takes it along to the handler. Deliver is the one
 * gate to the handler and takes m_deliveryMutex while m_mutex is free, so the handler may call
 * back into the receiver.
 */
#include "onvif/udpstreaming/rtp-receive-request.h"

#include "onvif/rtsp/sdp-parser.h"
#include "zebbase/base/random-engine.h"
#include "zebbase/log/log-statement.h"

#include <array>

namespace ONVIF {
namespace {

// RFC 3550 5.1: version 2, payload type 0, sequence number 0, timestamp 0, SSRC 0xFFFFFFFF, no payload.
const std::vector<std::uint8_t> OpeningPacket = {0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsMulticast(const zebbase::IPAddress& address)
{
    static const zebbase::Network multicast(zebbase::IPAddress(std::string("224.0.0.0")), 4);
    return multicast.Matches(address);
}

// The counter belongs to the parser object and not to a receiver, so receivers that search at the
// same time draw different ports.
std::atomic<std::uint32_t>& PortCounter()
{
    return SDPParser::GetOrDefault().rtpPortCounter;
}

} // namespace

// The session is kept by pointer and must live until Init has read its sections. The lower bound
// of 1 keeps zero out of the SSRC.
RTPReceiveRequest::RTPReceiveRequest(SDPSession& session, const zebbase::IPAddress& urlHost)
    : m_session(&session),
      m_network(session.network),
      m_urlHost(urlHost),
      m_ssrc(zebbase::SharedRandom::Uniform(1, 0xFFFFFFFF))
{}

// A running read holds a shared pointer to the receiver, so this runs once no read needs the
// sockets. It also closes those of a receiver that was given up before Start.
RTPReceiveRequest::~RTPReceiveRequest()
{
    ZEBBASE_LOG(0, "RTPReceiver::~RTPReceiver()");
    for (const auto& socket : m_sockets)
        socket->Close();
}

// Binds RTP to the port and RTCP to the one above it. The section gets both sockets or neither,
// but each socket goes into m_sockets as soon as it exists, so that Close also reaches the first
// one of a pair whose second failed.
bool RTPReceiveRequest::OpenPair(Section& section, std::uint16_t port, const zebbase::UDPSocketOptions& options)
{
    // The multicast test knows an IPv4 range only, so such a section binds to IPv4 whatever
    // address type the session has.
    const auto any = zebbase::IPAddress::Any(section.multicast ? zebbase::AddressType::IPv4 : m_addressType);
    auto rtp = zebbase::IUDPSocket::Create({any, port}, options);
    if (!rtp)
        return false;
    m_sockets.push_back(rtp);
    auto rtcp = zebbase::IUDPSocket::Create({any, static_cast<std::uint16_t>(port + 1)}, options);
    if (!rtcp)
        return false;
    m_sockets.push_back(rtcp);
    section.rtpSocket = std::move(rtp);
    section.rtcpSocket = std::move(rtcp);
    return true;
}

bool RTPReceiveRequest::SearchPorts(Section& section)
{
    zebbase::UDPSocketOptions options;
    options.ttl = 128;
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        // The step of 2 leaves room for the RTCP port: a counter of 1004 gives 5000 + 4, thus 5004
        // and 5005. With no other receiver drawing, 500 attempts go once round the 1000 ports.
        const auto counter = PortCounter().fetch_add(2);
        const auto port = static_cast<std::uint16_t>(FirstPort + counter % PortRange);
        if (OpenPair(section, port, options))
            return true;
    }
    ZEBBASE_LOG(2, "Ran out of RTP ports (" << FirstPort << "-" << FirstPort + PortRange << ")");
    return false;
}

// After a false, the sockets opened for earlier sections stay in m_sockets until Close or the
// destructor. A success clears m_session, so Init can succeed only once.
bool RTPReceiveRequest::Init(zebbase::AddressType addressType)
{
    if (addressType != zebbase::AddressType::IPv4 && addressType != zebbase::AddressType::IPv6)
        return false;
    const std::scoped_lock lock(m_mutex);
    m_addressType = addressType;
    for (auto& subsession : m_session->subsessions) {
        if (subsession.protocol != "RTP/AVP")
            return false;
        Section section;
        section.subsession = &subsession;
        section.mediaType = subsession.mediaType;
        section.payloadTypes = subsession.payloadTypes;
        section.address = subsession.address;
        // The entries are made in advance because OnRtcp walks this map: a sender report then also
        // reaches a payload type of which no packet has come yet.
        for (const auto& [type, format] : subsession.payloadTypes)
            section.timings[type];
        // A multicast section is opened on the ports that its SETUP answer names.
        section.multicast = IsMulticast(subsession.address);
        if (!section.multicast) {
            zebbase::UDPSocketOptions fixed;
            // A port named by the description is tried first; if it is 0 or cannot be bound, the
            // search takes over.
            const bool bound = subsession.serverPort != 0 && OpenPair(section, subsession.serverPort, fixed);
            if (!bound && !SearchPorts(section))
                return false;
            // The number is read back from the socket, since either way of opening may have chosen
            // it.
            subsession.clientPort = static_cast<std::uint16_t>(section.rtpSocket->GetLocalEndPoint().GetPort());
        }
        m_sections.push_back(std::move(section));
    }
    m_session = nullptr;
    return true;
}

// The section is found by the address of the subsession object, so the caller must pass the very
// object that Init saw, not a copy. An object that Init did not see gives false.
bool RTPReceiveRequest::OnSetupAnswer(SDPSubsession& subsession, const SetupResponse& answer)
{
    const std::scoped_lock lock(m_mutex);
    for (auto& section : m_sections) {
        if (section.subsession != &subsession)
            continue;
        // The address that sends: the description's origin, else the host the stream URL names.
        const bool anyNetwork = m_network.GetMaskBits() == 0;
        const auto server = anyNetwork || !m_network.GetAddress().IsValid() ? m_urlHost : m_network.GetAddress();
        // Without a server port or a valid host the destination stays invalid, and Start and
        // OnRtcp then send nothing for this section; receiving goes on without it.
        if (answer.serverPorts[0] != 0 && server.IsValid())
            section.destination = {server, static_cast<std::uint16_t>(answer.serverPorts[0])};
        if (!section.multicast)
            return true;
        // The answer's port goes before the one in the description. If both are 0 there is nothing
        // to bind, and the section is refused.
        const auto port = answer.ports[0] != 0 ? answer.ports[0] : subsession.serverPort;
        if (port == 0)
            return false;
        zebbase::UDPSocketOptions options;
        options.multicastGroups = {section.address};
        options.ttl = 128;
        return OpenPair(section, static_cast<std::uint16_t>(port), options);
    }
    return false;
}

void RTPReceiveRequest::Start(PacketHandler handler)
{
    // The lock is held to the end of Start, so a read that completes early on a pool thread waits
    // in OnRtp and finds the handler set.
    const std::scoped_lock lock(m_mutex);
    m_handler = std::move(handler);
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const auto& section = m_sections[i];
        if (section.destination.GetAddress().IsValid()) {
            // Both packets leave from the sockets that will receive, so that a NAT or firewall on
            // the way lets the server's packets back in to those ports.
            Send(section.rtpSocket, section.destination, std::make_shared<std::vector<std::uint8_t>>(OpeningPacket));
            SendReceiverReport(section);
        }
        StartReads(i);
    }
    // The receiver owns the watchdog, so a strong pointer here would make each keep the other
    // alive.
    m_watchdog->Start([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->OnMediaStopped();
    });
}

void RTPReceiveRequest::MediaStarted()
{
    m_watchdog->MediaStarted();
}

// The flag must be set before the wait: a thread that gets the delivery lock afterwards then sees
// it in Deliver and leaves. m_mutex is not held during the wait, as the handler under way may need
// it.
void RTPReceiveRequest::Cancel()
{
    m_cancelled = true; // no call of the handler begins after this
    {
        // Waits for the call under way; on the handler's own thread the lock is held already.
        const std::scoped_lock delivery(m_deliveryMutex);
    }
    Close();
}

// It gets by without the delivery lock: Deliver checks the flag for each packet, so a batch in
// progress ends after its current one.
void RTPReceiveRequest::Close()
{
    m_cancelled = true;
    m_watchdog->Cancel();
    const std::scoped_lock lock(m_mutex);
    for (const auto& socket : m_sockets)
        socket->Close();
}

void RTPReceiveRequest::StartReads(std::size_t index)
{
    auto& section = m_sections[index];
    // Each read holds the receiver until it has ended, so that nothing it completes into is gone.
    const auto self = shared_from_this();
    if (section.rtpSocket) {
        auto read = section.rtpSocket->ReqRead(RtpBuffers, BufferSize, 0);
        section.rtpRead = read;
        // The callback belongs to the read, so it refers to it weakly; a strong pointer would let
        // the read hold itself. The section's rtpRead keeps it alive meanwhile.
        read->Start([self, index, reading = std::weak_ptr(read)](const std::shared_ptr<zebbase::IRequest>&) {
            if (const auto read = reading.lock())
                self->OnRtp(index, read);
        });
    }
    if (section.rtcpSocket) {
        auto read = section.rtcpSocket->ReqRead(RtcpBuffers, BufferSize, 0);
        section.rtcpRead = read;
        read->Start([self, index, reading = std::weak_ptr(read)](const std::shared_ptr<zebbase::IRequest>&) {
            if (const auto read = reading.lock())
                self->OnRtcp(index, read);
        });
    }
}

bool RTPReceiveRequest::FromSource(const zebbase::EndPoint& sender) const
{
    return m_network.Matches(sender.GetAddress()) || (m_urlHost.IsValid() && sender.GetAddress() == m_urlHost);
}

void RTPReceiveRequest::OnRtp(std::size_t index, const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read)
{
    // What a completion hands on, gathered under the lock and delivered after it. A completion mostly brings one
    // datagram or a few, which fit in place; only a longer batch takes a list.
    constexpr std::size_t kInPlace = 8;
    std::array<Item, kInPlace> inPlace{};
    std::size_t inPlaceCount = 0;
    std::vector<Item> more;
    {
        const std::scoped_lock lock(m_mutex);
        auto& section = m_sections[index];
        bool arrived = false;
        while (read->Next()) {
            const auto datagram = read->Get();
            if (datagram->truncated) {
                ZEBBASE_LOG(0, "Dropping incomplete packet");
                continue;
            }
            // 12 bytes is the fixed RTP header, so the header bytes read below are within the
            // datagram.
            if (datagram->transferred < 12) {
                ZEBBASE_LOG(0, "Dropping packet with size " << datagram->transferred);
                continue;
            }
            if (!FromSource(datagram->remote)) {
                ZEBBASE_LOG(0, "Dropping packet with ip address " << datagram->remote.GetAddress().ToStringA());
                continue;
            }
            // Set before the payload type is looked up, so that packets of an unknown type still
            // show that the source is sending.
            arrived = true;
            const auto* bytes = datagram->data;
            // The top bit is the RTP marker and not part of the type: 0xE0 gives 0x60, type 96.
            const std::uint8_t type = bytes[1] & 0x7F;
            const auto seq = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
            // The casts keep the arithmetic modulo 65536. After 65534, a packet numbered 2 gives 2
            // - 65534 - 1, which wraps to 3 lost: 65535, 0 and 1. A gap is only logged; the packet
            // is handed on in the order of arrival.
            if (section.lastSeq && seq != static_cast<std::uint16_t>(*section.lastSeq + 1)) {
                ZEBBASE_LOG(2, "Discontinuity, lost "
                                   << static_cast<std::uint16_t>(seq - *section.lastSeq - 1) << " packets from "
                                   << datagram->remote.GetAddress().ToStringA() << " expected "
                                   << static_cast<std::uint16_t>(*section.lastSeq + 1) << " got " << seq);
            }
            section.lastSeq = seq;
            const auto format = section.payloadTypes.find(type);
            if (format == section.payloadTypes.end()) {
                ZEBBASE_LOG(0, "Dropping packet with payload type " << static_cast<std::uint32_t>(type));
                continue;
            }
            auto& timing = section.timings[type];
            std::optional<SenderReportTiming> fresh;
            // Only the first packet after a sender report carries its timing; clearing the flag
            // keeps the later ones from repeating it.
            if (timing.fresh)
                fresh = timing.timing;
            timing.fresh = 0;
            // The item shares ownership of the datagram, so its bytes outlive the lock. The format
            // pointer stays valid too, because payloadTypes is not changed after Init.
            Item item{datagram, section.mediaType, &format->second, fresh};
            if (inPlaceCount < kInPlace)
                inPlace[inPlaceCount++] = std::move(item);
            else
                more.push_back(std::move(item));
        }
        // Only datagrams from the source show that media still come.
        if (arrived)
            m_watchdog->DataArrived();
    }
    // The timing pointer leads into the item and is good only during the call; a handler that
    // wants it longer must copy it.
    const auto deliver = [this](const Item& item) {
        Deliver({item.datagram->data, item.datagram->transferred, item.mediaType, item.format,
                 item.timing ? &*item.timing : nullptr, RtpPacketCbArg::Rtp});
    };
    // The list fills only once the array is full, so array first and list second keeps the order
    // of arrival.
    for (std::size_t i = 0; i < inPlaceCount; ++i)
        deliver(inPlace[i]);
    for (const auto& item : more)
        deliver(item);
}

// Nothing here goes to the handler, so all of it runs under the lock. RTCP does not feed the
// watchdog: a server that still sends reports but no RTP counts as stopped.
void RTPReceiveRequest::OnRtcp(std::size_t index, const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read)
{
    const std::scoped_lock lock(m_mutex);
    auto& section = m_sections[index];
    while (read->Next()) {
        const auto datagram = read->Get();
        if (datagram->truncated || datagram->transferred == 0) {
            ZEBBASE_LOG(0, "Dropping incomplete RTCP Packet");
            continue;
        }
        if (!FromSource(datagram->remote))
            continue;
        RTCP::SenderReport report;
        if (!RTCP::SenderReport::Parse(report, datagram->data, datagram->transferred))
            continue;
        // A report applies to the whole section, but each payload type has its own flag and so
        // passes it on once for itself.
        for (auto& [type, timing] : section.timings) {
            timing.timing = {report.time, report.rtpTimestamp};
            timing.fresh = 1;
        }
        // Only a sender report is answered, so that a report that comes back cannot loop.
        if (section.destination.GetAddress().IsValid() && !m_cancelled)
            SendReceiverReport(section);
    }
}

// Callers hold m_mutex and have checked that the destination is valid. The report goes to the port
// above the server's RTP port: 6970 becomes 6971.
void RTPReceiveRequest::SendReceiverReport(const Section& section)
{
    RTCP::ReceiverReport report;
    report.ssrc = m_ssrc;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(report.Size());
    report.Serialize(bytes->data());
    const zebbase::EndPoint to(section.destination.GetAddress(),
                               static_cast<std::uint16_t>(section.destination.GetPort() + 1));
    Send(section.rtcpSocket, to, std::move(bytes));
}

void RTPReceiveRequest::Send(const std::shared_ptr<zebbase::IUDPSocket>& socket, const zebbase::EndPoint& to,
                             std::shared_ptr<std::vector<std::uint8_t>> bytes)
{
    // A multicast section whose pair could not be opened has no sockets, though its destination
    // may be set.
    if (!socket)
        return;
    // A failed send is no failure of the receiver: the server may not listen there.
    const auto write = socket->ReqWrite(to, bytes->data(), bytes->size());
    // The write was given a bare pointer; the capture keeps the buffer alive until the write has
    // ended.
    write->Start([bytes](const std::shared_ptr<zebbase::IRequest>&) {});
}

void RTPReceiveRequest::OnMediaStopped()
{
    // Set before Deliver waits for its lock, so that a batch in progress stops at its next packet
    // and the failure record comes last.
    m_failed = true;
    Deliver({nullptr, 0, mtNone, nullptr, nullptr, RtpPacketCbArg::ReceiverFailed});
}

// The lock is taken for each packet, so batches from several sockets may interleave. After a
// failure only the failure record passes; after a cancel nothing does.
void RTPReceiveRequest::Deliver(const RtpPacketCbArg& arg)
{
    const std::scoped_lock lock(m_deliveryMutex);
    if (m_cancelled || !m_handler || (m_failed && arg.result != RtpPacketCbArg::ReceiverFailed))
        return;
    m_handler(arg);
}

} // namespace ONVIF
