/*
 * Takes what the RTSP connection receives and drives the session by it: an accepted answer moves
 * m_state on, from OPTIONS over DESCRIBE, SETUP and PLAY to Playing, and the next request goes
 * out. DESCRIBE yields the media sections, cut down to the wanted ones; each then needs its own
 * SETUP, matched to its answer by CSeq, before PLAY is sent. Media comes either inside this
 * connection, unpacked here, or through m_receiver. OnRtspReceive takes the mutex for each item
 * and the steps it calls run under that lock.
 */
#include "onvif/rtsp/rtsp-client.h"

#include "onvif/http/basic-auth.h"
#include "onvif/http/http-digest-auth.h"
#include "onvif/http/http-error-category.h"
#include "onvif/rtsp/sdp-parser.h"
#include "onvif/udpstreaming/rtp-receive-request.h"
#include "onvif/udpstreaming/ts-receive-request.h"
#include "zebbase/log/log-statement.h"

#include <mutex>

namespace ONVIF {
namespace {

constexpr std::string_view ResponseStart = "RTSP/1.0 ";

// True for any byte below 0x20, such as CR or LF. SetupResp refuses a session id with one, since
// the id is copied into later requests, where a line break would end its header line early.
bool HasControlCharacter(const std::string& text)
{
    for (const auto c : text) {
        // Plain char may be signed: without the cast the byte 0xE9 would be -23 and count as a
        // control character.
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    }
    return false;
}

} // namespace

void RTSPClient::OnRtspReceive(std::vector<RtspInfo>& items, bool ended, bool cancelled)
{
    // An end that was asked for, or that comes when the session is already Idle, is not reported
    // as a failure.
    if (ended) {
        const std::scoped_lock lock(RtspClientMutex());
        if (!cancelled && m_state != Idle)
            Result(rrConnection, rtFailed);
        return;
    }
    for (const auto& item : items) {
        // The lock is taken anew for each item, so another thread may stop the session between two
        // of them; the check for Idle then drops the rest of the batch.
        const std::scoped_lock lock(RtspClientMutex());
        if (m_state == Idle)
            return;
        if (item.isInterleaved) {
            OnRtpInTcpPacket(reinterpret_cast<const std::uint8_t*>(item.message.data()), item.message.size(),
                             item.channel);
            continue;
        }
        // A request of the server's own is no answer: the time-out of ours goes on.
        if (!std::string_view(item.message).starts_with(ResponseStart))
            continue;
        // Several SETUPs can be open at once, so the answer to one must not end the wait for the
        // others. In other states the timer stops here, before the answer is handled: handling it
        // may send the next request, whose new timer a later Cancel would stop.
        const bool setupsOpen = m_state == SetupSent;
        if (!setupsOpen)
            Cancel(m_responseTimeout);
        ReceiveRtspMsg(item);
    }
}

void RTSPClient::ReceiveRtspMsg(const RtspInfo& item)
{
    ZEBBASE_LOG(0, "Receiving Message:\r\n" << item.message);
    if (item.statusCode == 401) {
        Authenticate(item);
        return;
    }
    // While Playing, an error status passes this check and ends in the default branch, so a
    // refused SET_PARAMETER does not end a running stream.
    if (item.statusCode != 200 && m_state != Playing) {
        ZEBBASE_LOG(2, "RTSP Error " << zebbase::MakeHttpError(item.statusCode).message());
        Result(rrProtocol, rtFailed);
        return;
    }
    // Any answer that gets this far gives the next request its own try at authentication.
    m_authRetried = 0;
    switch (m_state) {
    case OptionsSent:
        m_state = DescribeSent;
        SendDescribe();
        break;
    case DescribeSent:
        GotDescribeResp(item);
        break;
    case SetupSent:
        SetupResp(item);
        break;
    case PlaySent:
        PlayResp();
        break;
    case TeardownSent:
        Disconnect();
        m_state = Idle;
        CancelTimers();
        CallStop();
        break;
    default:
        break;
    }
}

// Builds the authorization for the scheme asked for and repeats the refused request. A second 401
// with no accepted answer in between ends in rrAuthentication, so wrong credentials cannot loop.
void RTSPClient::Authenticate(const RtspInfo& item)
{
    if (m_authRetried) {
        Result(rrAuthentication, rtFailed);
        return;
    }
    const auto& [user, password] = *m_credentials; // set by Connect
    if (item.authScheme == 1) {
        m_auth = std::make_shared<BasicAuth>(user, password);
    } else if (item.authScheme == 2) {
        m_auth = std::make_shared<HttpDigestAuth>(user, password);
    } else {
        ZEBBASE_LOG(2, "RTSP Error: Authentication type is not set");
        Result(rrAuthentication, rtFailed);
        return;
    }
    // The challenge must be parsed before the resend, because Send fills the Authorization from
    // m_auth. The object stays for the requests that follow.
    m_auth->ParseChallenge(item.authParams);
    m_authRetried = 1;
    ResendWithAuth(item.cseq);
}

// The state tells which request was refused, except for SETUP, where several may be open and the
// CSeq picks the section. SendSetup stores a new CSeq there, by which the repeated request's
// answer is found.
void RTSPClient::ResendWithAuth(std::uint32_t cseq)
{
    switch (m_state) {
    case OptionsSent:
        SendOptions();
        break;
    case DescribeSent:
        SendDescribe();
        break;
    case SetupSent:
        for (auto& subsession : m_session.subsessions) {
            if (subsession.cseq == cseq) {
                SendSetup(subsession);
                return;
            }
        }
        Result(rrAuthentication, rtFailed);
        break;
    case PlaySent:
        SendPlay();
        break;
    case Playing:
        SendSetParameter();
        break;
    case TeardownSent:
        SendTeardown();
        break;
    default:
        break;
    }
}

// Chooses the sections and the transport, then sends the first SETUP only. The others wait for its
// answer, because they must carry the session id that it brings.
void RTSPClient::GotDescribeResp(const RtspInfo& item)
{
    ZEBBASE_LOG(0, "RTSPClient::gotDescribeResp()");
    DescribeResponse response;
    if (!ParseDescribeResponse(response, m_url, item.message, SDPParser::GetOrDefault())) {
        ZEBBASE_LOG(2, "Parse Error");
        Result(rrParse, rtFailed);
        return;
    }
    m_session = std::move(response.sdp);
    // A named origin is taken to be the host that the stream URL names.
    if (m_session.originIsName && m_url.GetHost().HasAddress())
        m_session.network = zebbase::Network(m_url.GetHost().ToIP(), m_url.GetHost().ToIP().IsIPv4() ? 32 : 128);
    // A section stays when its media kind is wanted and either its udpSubType or an offered format
    // matches the mask. If it offers only 96, a match of the table's static type 0 does not keep
    // it.
    m_session.subsessions.remove_if([this](const SDPSubsession& subsession) {
        if (!(subsession.mediaType & m_mediaTypes))
            return true;
        if (subsession.udpSubType & m_subTypeMask)
            return false;
        // Only the formats that the section offers count; the table holds RTP's static types besides them.
        for (const auto type : subsession.formats) {
            const auto format = subsession.payloadTypes.find(type);
            if (format != subsession.payloadTypes.end() && (format->second.subType & m_subTypeMask))
                return false;
        }
        return true;
    });
    if (m_session.subsessions.empty()) {
        Result(rrNoMedia, rtFailed);
        return;
    }
    m_state = SetupSent;
    const auto host = m_url.GetHost().ToIP();
    // A sole remaining section with protocol UDP gets a receiver of its own even when Interleaved
    // is set; SendSetup makes the same exception.
    const bool transportStream = m_session.subsessions.size() == 1 && m_session.subsessions.front().protocol == "UDP";
    if (transportStream || !(m_flags & Interleaved)) {
        std::shared_ptr<IReceiveRequest> receiver;
        if (transportStream)
            receiver = std::make_shared<TSReceiveRequest>(m_session, host);
        else
            receiver = std::make_shared<RTPReceiveRequest>(m_session, host);
        const auto addressType = transportStream  ? zebbase::AddressType::IPv4
                                 : host.IsValid() ? host.GetAddressType()
                                                  : zebbase::AddressType::Invalid;
        if (!receiver->Init(addressType)) {
            Result(rrProtocol, rtFailed);
            return;
        }
        // Set only after Init has succeeded: the later steps take a non-null m_receiver to mean
        // that media comes outside this connection.
        m_receiver = std::move(receiver);
        SendSetup(m_session.subsessions.front());
        return;
    }
    std::uint16_t channel = 0;
    std::size_t index = 0;
    for (auto& subsession : m_session.subsessions) {
        // Sections propose channel pairs in list order, 0 and 1, then 2 and 3: the first for RTP,
        // the second for RTCP.
        subsession.channel = channel;
        channel = static_cast<std::uint16_t>(channel + 2);
        auto& timings = m_timings[index++];
        // Entries are made now for the known payload types, because a sender report is written
        // only to entries that exist and may come before a type's first packet.
        for (const auto& [type, format] : subsession.payloadTypes)
            timings[type];
    }
    SendSetup(m_session.subsessions.front());
}

// Runs once for each SETUP answer. With two sections, the first answer marks the first one, sends
// the SETUP of the second and returns; the second answer finds both set up and goes on to PLAY.
void RTSPClient::SetupResp(const RtspInfo& item)
{
    ZEBBASE_LOG(0, "RTSPClient::setupResp()");
    bool allSetUp = true;
    for (auto& subsession : m_session.subsessions) {
        // A stored CSeq of 0 means that the section's SETUP is still to be sent, so an answer
        // numbered 0 must match none.
        if (subsession.cseq == item.cseq && item.cseq != 0) {
            auto response = std::make_unique<SetupResponse>();
            if (!response->Parse(item.message) || (response->hasSession && HasControlCharacter(response->sessionId))) {
                Result(rrParse, rtFailed);
                return;
            }
            if (response->hasSession)
                m_session.sessionId = response->sessionId;
            // The keep-alive period is 80 percent of the server's time-out, to fall due before the
            // session expires: 60 s gives 48000 ms. An answer without a time-out leaves a period
            // already set as it is.
            if (m_session.flags & SDPSession::FixedKeepAlive)
                m_session.keepAliveMs = FixedKeepAliveMs;
            else if (response->hasTimeout || m_session.keepAliveMs == 0)
                m_session.keepAliveMs = static_cast<std::uint32_t>(response->timeout.ToMilliseconds() * 8 / 10);
            // The server may choose other channels than those proposed, and OnRtpInTcpPacket sorts
            // frames by the ones stored here.
            if ((m_flags & Interleaved) && response->hasInterleaved)
                subsession.channel = response->interleavedChannels[0];
            subsession.setUp = 1;
            if (m_receiver && !m_receiver->OnSetupAnswer(subsession, *response)) {
                Result(rrProtocol, rtFailed);
                return;
            }
            m_setupResponses[subsession.cseq] = std::move(response);
        } else if (subsession.cseq == 0) {
            // On false the failure has already been reported.
            if (!SendSetup(subsession))
                return;
        }
        allSetUp = allSetUp && subsession.setUp;
    }
    if (!allSetUp)
        return;
    if (m_receiver) {
        // The weak pointer stops the receiver, which the client holds, from keeping the client
        // alive in turn. The callback is handed over before PLAY is sent, so that the first
        // packets find a taker.
        m_receiver->Start([weak = weak_from_this(), callback = m_rtpPacketCb](const RtpPacketCbArg& arg) {
            const auto self = weak.lock();
            if (self && callback)
                callback(self, arg);
        });
    }
    m_state = PlaySent;
    SendPlay();
}

void RTSPClient::PlayResp()
{
    ZEBBASE_LOG(0, "RTSPClient::playResp()");
    m_state = Playing;
    if (m_receiver)
        m_receiver->MediaStarted();
    if (m_flags & Interleaved)
        m_rtpTimer = StartDelay(MediaTimeoutMs, &RTSPClient::OnRtpTimeout);
    if (m_session.keepAliveMs != 0)
        m_keepAliveTimer = StartDelay(m_session.keepAliveMs, &RTSPClient::OnSessionTimeout);
    // Reported last, when the state and the timers are already in place.
    CallResult(rrPlaying, rtOk);
}

void RTSPClient::OnRtpInTcpPacket(const std::uint8_t* frame, std::uint64_t size, std::uint32_t channel)
{
    // The frame starts with the 4-byte interleaved header; a shorter one would make the
    // subtraction below wrap.
    if (!m_rtpPacketCb || size < 4)
        return;
    const auto* packet = frame + 4;
    const auto length = size - 4;
    std::size_t index = 0;
    auto subsession = m_session.subsessions.begin();
    for (; subsession != m_session.subsessions.end(); ++subsession, ++index) {
        if (channel == subsession->channel || channel == subsession->channel + 1)
            break;
    }
    if (subsession == m_session.subsessions.end()) {
        ZEBBASE_LOG(0, "Dropping packet for unknown channel " << channel);
        return;
    }
    auto& timings = m_timings[index];
    if (channel == subsession->channel + 1) {
        RTCP::SenderReport report;
        if (!RTCP::SenderReport::Parse(report, packet, length))
            return;
        // The report goes to every payload type of the section, and each type passes it on once,
        // with its next packet.
        for (auto& [type, timing] : timings) {
            timing.timing = {report.time, report.rtpTimestamp};
            timing.fresh = 1;
        }
        return;
    }
    if (length < 12) {
        ZEBBASE_LOG(0, "Dropping packet with size " << length);
        return;
    }
    const std::uint8_t type = packet[1] & 0x7F;
    const auto format = subsession->payloadTypes.find(type);
    if (format == subsession->payloadTypes.end()) {
        ZEBBASE_LOG(0, "Dropping packet with payload type " << static_cast<std::uint32_t>(type));
        return;
    }
    auto& timing = timings[type];
    const SenderReportTiming* fresh = timing.fresh ? &timing.timing : nullptr;
    timing.fresh = 0;
    const auto seq = static_cast<std::uint16_t>((packet[2] << 8) | packet[3]);
    const auto last = m_lastSeq.find(index);
    // Sequence numbers wrap at 16 bits, hence the casts: after 65535 comes 0. A 105 after 100 is
    // logged as 4 lost, and the packet is still delivered.
    if (last != m_lastSeq.end() && seq != static_cast<std::uint16_t>(last->second + 1)) {
        ZEBBASE_LOG(2, "Discontinuity, lost " << static_cast<std::uint16_t>(seq - last->second - 1) << " packets from "
                                              << m_rtspUrl.ToStringA() << " expected "
                                              << static_cast<std::uint16_t>(last->second + 1) << " got " << seq);
    }
    m_lastSeq[index] = seq;
    const auto mediaType = subsession->mediaType;
    // The argument points into the received message and the session's tables, so a callback that
    // needs the data later must copy it.
    m_rtpPacketCb(shared_from_this(), {packet, length, mediaType, &format->second, fresh, RtpPacketCbArg::Rtp});
    // Video counts only when the marker bit is set, which H.264 and H.265 put on a frame's last
    // packet; other media count every packet.
    if (mediaType != mtVideo || (packet[1] & 0x80))
        ++m_rtpArrivals;
}

} // namespace ONVIF
