#include "onvif/rtsp/rtsp-client.h"

#include "onvif/http/basic-auth.h"
#include "onvif/http/http-digest-auth.h"
#include "onvif/http/http-error-category.h"
#include "onvif/rtsp/rtsp-over-http-tunnel.h"
#include "onvif/rtsp/rtsp-over-tcp-connection.h"
#include "onvif/rtsp/rtsp-request.h"
#include "onvif/rtsp/sdp-parser.h"
#include "onvif/udpstreaming/rtp-receive-request.h"
#include "onvif/udpstreaming/ts-receive-request.h"
#include "zebbase/log/log-statement.h"

#include <mutex>

namespace ONVIF {
namespace {

constexpr std::string_view ResponseStart = "RTSP/1.0 ";

// The request as the log shows it: without the value of an Authorization line.
std::string Loggable(const std::string& text)
{
    std::string shown;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = std::min(rest.find("\r\n"), rest.size());
        const auto line = rest.substr(0, end);
        shown += line.starts_with("Authorization:") ? std::string_view("Authorization: ...") : line;
        if (end < rest.size())
            shown += "\r\n";
        rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    return shown;
}

// Every "http://" of the text becomes "rtsp://".
std::string TunnelledText(std::string text)
{
    for (auto at = text.find("http://"); at != std::string::npos; at = text.find("http://", at + 7))
        text.replace(at, 7, "rtsp://");
    return text;
}

bool HasControlCharacter(const std::string& text)
{
    for (const auto c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    }
    return false;
}

bool IsMulticast(const zebbase::IPAddress& address)
{
    static const zebbase::Network multicast(zebbase::IPAddress(std::string("224.0.0.0")), 4);
    return multicast.Matches(address);
}

// Releases one level of the session lock for the duration of a call into the owner.
template <typename Function, typename... Arguments>
void CallUnlocked(const Function& function, const Arguments&... arguments)
{
    if (!function)
        return;
    RtspClientMutex().unlock();
    try {
        function(arguments...);
    } catch (...) {
        RtspClientMutex().lock();
        throw;
    }
    RtspClientMutex().lock();
}

} // namespace

zebbase::RecursiveMutex& RtspClientMutex()
{
    static zebbase::RecursiveMutex mutex;
    return mutex;
}

std::shared_ptr<RTSPClient> RTSPClient::Make()
{
    return std::make_shared<RTSPClient>(Token{});
}

RTSPClient::RTSPClient(Token)
{
    ZEBBASE_LOG(1, "RTSPClient::RTSPClient() " << reinterpret_cast<std::uintptr_t>(this));
}

RTSPClient::~RTSPClient()
{
    ZEBBASE_LOG(1, "RTSPClient::~RTSPClient()");
    const std::scoped_lock lock(RtspClientMutex());
    for (const auto& request : m_pendingRequests)
        request->Cancel();
    Cancel(m_responseTimeout);
    CancelTimers();
    DropReceiver();
    if (m_connection)
        m_connection->Close();
}

void RTSPClient::Connect(const zebbase::URL& url, std::uint32_t flags, std::uint32_t mediaTypes,
                         std::uint32_t subTypeMask, ResultCb resultCb, PacketCb packetCb)
{
    ZEBBASE_LOG(1, "Connecting to " << url.WithoutCredentials().ToStringA());
    const std::scoped_lock lock(RtspClientMutex());
    if (m_stopped || m_state != Idle)
        return;
    m_flags = flags;
    m_mediaTypes = mediaTypes;
    m_subTypeMask = subTypeMask;
    m_resultCb = std::move(resultCb);
    m_rtpPacketCb = std::move(packetCb);
    m_state = Connecting;
    m_url = url;
    const auto scheme = url.GetScheme();
    if (scheme == L"rtsp") {
        m_rtspUrl = url.WithoutCredentials();
        m_connection = std::make_shared<RtspOverTcpConnection>(m_url);
    } else if (scheme == L"http") {
        // The requests name the stream as RTSP; the credentials are gone before the scheme changes.
        m_rtspUrl = zebbase::URL::Parse(TunnelledText(url.WithoutCredentials().ToStringA()));
        m_connection = std::make_shared<RtspOverHttpTunnel>(m_url, RtspOverHttpTunnel::MakeCookie());
    } else {
        m_state = Idle;
        StartDelay(0, &RTSPClient::OnParseUrlFailed);
        return;
    }
    ZEBBASE_LOG(1, "RTSPClient::connect to " << m_rtspUrl.ToStringA());
    m_connection->Open([weak = weak_from_this()](bool opened) {
        if (const auto self = weak.lock())
            self->OnConnected(opened);
    });
}

void RTSPClient::Stop(StopCb stopCb)
{
    const std::scoped_lock lock(RtspClientMutex());
    m_stopped = true;
    m_stopCb = std::move(stopCb);
    DropReceiver();
    const bool open = m_state > Connecting && m_connection;
    if (open && !m_session.sessionId.empty() && m_state != TeardownSent) {
        Cancel(m_responseTimeout);
        m_state = TeardownSent;
        SendTeardown();
        return;
    }
    if (m_state == TeardownSent)
        return;
    if (open)
        Disconnect();
    else
        Close();
    m_state = Idle;
    CancelTimers();
    StartDelay(0, &RTSPClient::OnStopDelay);
}

void RTSPClient::Release()
{
    const std::scoped_lock lock(RtspClientMutex());
    m_stopped = true;
    m_state = Idle;
    Close();
    CancelTimers();
    DropReceiver();
    m_resultCb = nullptr;
    m_stopCb = nullptr;
    m_rtpPacketCb = nullptr;
}

void RTSPClient::OnConnected(bool opened)
{
    const std::scoped_lock lock(RtspClientMutex());
    if (m_state == Idle) {
        Close();
        return;
    }
    if (!opened) {
        Close();
        ConnectResp(rtFailed);
        return;
    }
    StartReceive();
    ConnectResp(rtOk);
}

void RTSPClient::ConnectResp(std::uint32_t type)
{
    if (type != rtOk) {
        Result(rrConnection, type);
        return;
    }
    if (m_state != Connecting) {
        ZEBBASE_LOG(1, "Received connectResponse in wrong State " << static_cast<std::int32_t>(m_state));
        Result(rrProtocol, rtOk);
        return;
    }
    m_state = OptionsSent;
    SendOptions();
}

void RTSPClient::StartReceive()
{
    m_pendingRequests.push_back(
        m_connection->Receive([weak = weak_from_this()](std::vector<RtspInfo>& items, bool ended, bool cancelled) {
            if (const auto self = weak.lock())
                self->OnRtspReceive(items, ended, cancelled);
        }));
}

void RTSPClient::OnRtspReceive(std::vector<RtspInfo>& items, bool ended, bool cancelled)
{
    if (ended) {
        const std::scoped_lock lock(RtspClientMutex());
        if (!cancelled && m_state != Idle)
            Result(rrConnection, rtFailed);
        return;
    }
    for (const auto& item : items) {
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
    if (item.statusCode != 200 && m_state != Playing) {
        ZEBBASE_LOG(2, "RTSP Error " << zebbase::MakeHttpError(item.statusCode).message());
        Result(rrProtocol, rtFailed);
        return;
    }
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

void RTSPClient::Authenticate(const RtspInfo& item)
{
    if (m_authRetried) {
        Result(rrAuthentication, rtFailed);
        return;
    }
    if (item.authScheme == 1) {
        m_auth = std::make_shared<BasicAuth>(m_url.GetUser(), m_url.GetPassword());
    } else if (item.authScheme == 2) {
        m_auth = std::make_shared<HttpDigestAuth>(m_url.GetUser(), m_url.GetPassword());
    } else {
        ZEBBASE_LOG(2, "RTSP Error: Authentication type is not set");
        Result(rrAuthentication, rtFailed);
        return;
    }
    m_auth->ParseChallenge(item.authParams);
    m_authRetried = 1;
    ResendWithAuth(item.cseq);
}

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
    m_session.subsessions.remove_if([this](const SDPSubsession& subsession) {
        if (!(subsession.mediaType & m_mediaTypes))
            return true;
        if (subsession.udpSubType & m_subTypeMask)
            return false;
        for (const auto& [type, format] : subsession.payloadTypes) {
            if (format.subType & m_subTypeMask)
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
        m_receiver = std::move(receiver);
        SendSetup(m_session.subsessions.front());
        return;
    }
    std::uint16_t channel = 0;
    std::size_t index = 0;
    for (auto& subsession : m_session.subsessions) {
        subsession.channel = channel;
        channel = static_cast<std::uint16_t>(channel + 2);
        auto& timings = m_timings[index++];
        for (const auto& [type, format] : subsession.payloadTypes)
            timings[type];
    }
    SendSetup(m_session.subsessions.front());
}

void RTSPClient::SetupResp(const RtspInfo& item)
{
    ZEBBASE_LOG(0, "RTSPClient::setupResp()");
    bool allSetUp = true;
    for (auto& subsession : m_session.subsessions) {
        if (subsession.cseq == item.cseq && item.cseq != 0) {
            auto response = std::make_unique<SetupResponse>();
            if (!response->Parse(item.message) || (response->hasSession && HasControlCharacter(response->sessionId))) {
                Result(rrParse, rtFailed);
                return;
            }
            if (response->hasSession)
                m_session.sessionId = response->sessionId;
            if (m_session.flags & SDPSession::FixedKeepAlive)
                m_session.keepAliveMs = FixedKeepAliveMs;
            else if (response->hasTimeout || m_session.keepAliveMs == 0)
                m_session.keepAliveMs = static_cast<std::uint32_t>(response->timeout.ToMilliseconds() * 8 / 10);
            if ((m_flags & Interleaved) && response->hasInterleaved)
                subsession.channel = response->interleavedChannels[0];
            subsession.setUp = 1;
            if (m_receiver && !m_receiver->OnSetupAnswer(subsession, *response)) {
                Result(rrProtocol, rtFailed);
                return;
            }
            m_setupResponses[subsession.cseq] = std::move(response);
        } else if (subsession.cseq == 0) {
            if (!SendSetup(subsession))
                return;
        }
        allSetUp = allSetUp && subsession.setUp;
    }
    if (!allSetUp)
        return;
    if (m_receiver) {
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
    CallResult(rrPlaying, rtOk);
}

void RTSPClient::OnRtpInTcpPacket(const std::uint8_t* frame, std::uint64_t size, std::uint32_t channel)
{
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
    if (last != m_lastSeq.end() && seq != static_cast<std::uint16_t>(last->second + 1)) {
        ZEBBASE_LOG(2, "Discontinuity, lost " << static_cast<std::uint16_t>(seq - last->second - 1) << " packets from "
                                              << m_rtspUrl.ToStringA() << " expected "
                                              << static_cast<std::uint16_t>(last->second + 1) << " got " << seq);
    }
    m_lastSeq[index] = seq;
    const auto mediaType = subsession->mediaType;
    m_rtpPacketCb(shared_from_this(), {packet, length, mediaType, &format->second, fresh, RtpPacketCbArg::Rtp});
    if (mediaType != mtVideo || (packet[1] & 0x80))
        m_lastRtpTime = zebbase::Time::Now();
}

template <typename Request>
void RTSPClient::Send(Request& request, const char* name)
{
    ZEBBASE_LOG(0, name);
    request.cseq = m_cseq;
    FillAuthorization(request, request.Type, m_auth);
    zebbase::NarrowStream stream;
    Serialize(request, stream);
    ZEBBASE_LOG(0, "Sending Message:\r\n" << Loggable(stream.str()));
    ++m_cseq;
    const auto write = m_connection->Send(std::move(stream));
    m_pendingRequests.push_back(write);
    Cancel(m_responseTimeout);
    m_responseTimeout = StartDelay(AnswerTimeoutMs, &RTSPClient::OnAnswerTimeout);
    write->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& request) {
        if (const auto self = weak.lock())
            self->OnSent(request);
    });
}

void RTSPClient::SendOptions()
{
    RTSPOptions request;
    request.url = m_rtspUrl;
    Send(request, "RTSPClient::sendOptionsReq()");
}

void RTSPClient::SendDescribe()
{
    RTSPDescribe request;
    request.url = m_rtspUrl;
    Send(request, "RTSPClient::sendDescribeReq()");
}

bool RTSPClient::SendSetup(SDPSubsession& subsession)
{
    RTSPSetup request;
    request.url = zebbase::URL::Parse(subsession.control);
    if (!request.url.IsValid()) {
        Result(rrParse, rtFailed);
        return false;
    }
    request.sessionId = m_session.sessionId;
    request.transportProtocol = subsession.protocol;
    if ((m_flags & Interleaved) && subsession.protocol != "UDP") {
        request.transportMode = rtmInterleaved;
        request.firstPort = subsession.channel;
    } else if (IsMulticast(subsession.address)) {
        request.transportMode = rtmMulticast;
        request.firstPort = subsession.serverPort;
    } else {
        request.transportMode = rtmUnicast;
        request.firstPort = subsession.clientPort;
    }
    request.secondPort = request.firstPort + 1;
    subsession.cseq = m_cseq;
    Send(request, "RTSPClient::sendSetupReq()");
    return true;
}

void RTSPClient::SendPlay()
{
    RTSPPlay request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    request.rangeStart = zebbase::Time(0, 0);
    request.rangeEnd = zebbase::Time::PlusInfinity();
    Send(request, "RTSPClient::sendPlayReq()");
}

void RTSPClient::SendSetParameter()
{
    RTSPSetParameter request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    Send(request, "RTSPClient::sendSetParameter()");
}

void RTSPClient::SendTeardown()
{
    RTSPTeardown request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    Send(request, "RTSPClient::sendTeardownReq()");
}

void RTSPClient::OnSent(const std::shared_ptr<zebbase::IRequest>& request)
{
    const std::scoped_lock lock(RtspClientMutex());
    Forget(request);
    if (request->GetStatus() == zebbase::Status::Failed)
        TimeoutStep();
}

void RTSPClient::OnAnswerTimeout(const Delay& delay)
{
    if (delay != m_responseTimeout || delay->GetStatus() != zebbase::Status::Succeeded)
        return;
    TimeoutStep();
}

void RTSPClient::TimeoutStep()
{
    if (!m_responseTimeout)
        return;
    Cancel(m_responseTimeout);
    if (m_state != Idle)
        Result(rrConnection, rtTimeout);
}

RTSPClient::Delay RTSPClient::StartDelay(std::int64_t milliseconds, void (RTSPClient::*handler)(const Delay&))
{
    auto delay = std::make_shared<zebbase::DelayRequest>(zebbase::Time::FromMilliseconds(milliseconds));
    delay->Start(
        [self = shared_from_this(), handler, weak = std::weak_ptr(delay)](const std::shared_ptr<zebbase::IRequest>&) {
            const std::scoped_lock lock(RtspClientMutex());
            if (const auto delay = weak.lock())
                (self.get()->*handler)(delay);
        });
    return delay;
}

void RTSPClient::OnParseUrlFailed(const Delay&)
{
    CancelTimers();
    ZEBBASE_LOG(0, "Parsing URL failed");
    if (!m_stopped)
        Result(rrScheme, rtFailed);
}

void RTSPClient::OnSessionTimeout(const Delay& delay)
{
    if (delay != m_keepAliveTimer)
        return;
    m_keepAliveTimer.reset();
    ZEBBASE_LOG(0, "RTSPClient::OnSessionTimout");
    if (delay->GetStatus() != zebbase::Status::Succeeded || m_state != Playing || m_session.keepAliveMs == 0)
        return;
    SendSetParameter();
    m_keepAliveTimer = StartDelay(m_session.keepAliveMs, &RTSPClient::OnSessionTimeout);
}

void RTSPClient::OnRtpTimeout(const Delay& delay)
{
    if (delay != m_rtpTimer)
        return;
    m_rtpTimer.reset();
    ZEBBASE_LOG(0, "RTSPClient::OnRTPTimout");
    if (delay->GetStatus() != zebbase::Status::Succeeded)
        return;
    const bool media = !m_lastRtpTime.IsUndefined() &&
                       !(zebbase::Time::FromMilliseconds(MediaTimeoutMs) < zebbase::Time::Now() - m_lastRtpTime);
    if (!media) {
        Result(rrConnection, rtTimeout);
        return;
    }
    if (m_state == Playing)
        m_rtpTimer = StartDelay(MediaTimeoutMs, &RTSPClient::OnRtpTimeout);
}

void RTSPClient::OnStopDelay(const Delay&)
{
    OnDisconnected();
}

void RTSPClient::OnDisconnected()
{
    CancelTimers();
    if (m_state != Idle)
        Result(rrProtocol, rtFailed);
    CallStop();
}

void RTSPClient::Result(std::uint32_t result, std::uint32_t type)
{
    if (m_state != Idle && m_state != Connecting)
        Disconnect();
    else
        Close();
    const auto was = m_state;
    m_state = Idle;
    Cancel(m_responseTimeout);
    CancelTimers();
    DropReceiver();
    if (was == TeardownSent)
        CallStop();
    else
        CallResult(result, type);
}

void RTSPClient::CallResult(std::uint32_t result, std::uint32_t type)
{
    const auto callback = m_resultCb;
    CallUnlocked(callback, shared_from_this(), result, type);
}

void RTSPClient::CallStop()
{
    const auto callback = m_stopCb;
    CallUnlocked(callback, shared_from_this());
}

void RTSPClient::Disconnect()
{
    if (!m_connection)
        return;
    const auto disconnect = m_connection->Disconnect();
    if (!disconnect)
        return;
    m_pendingRequests.push_back(disconnect);
    disconnect->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& request) {
        const auto self = weak.lock();
        if (!self)
            return;
        const std::scoped_lock lock(RtspClientMutex());
        self->Forget(request);
        self->Close();
        self->OnDisconnected();
    });
}

void RTSPClient::Close()
{
    auto pending = std::move(m_pendingRequests);
    m_pendingRequests.clear();
    for (const auto& request : pending)
        request->Cancel();
    Cancel(m_responseTimeout);
    if (m_connection)
        m_connection->Close();
}

void RTSPClient::CancelTimers()
{
    Cancel(m_keepAliveTimer);
    Cancel(m_rtpTimer);
}

void RTSPClient::DropReceiver()
{
    if (m_receiver)
        std::exchange(m_receiver, nullptr)->Cancel();
}

void RTSPClient::Cancel(Delay& delay)
{
    if (delay)
        std::exchange(delay, nullptr)->Cancel();
}

void RTSPClient::Forget(const std::shared_ptr<zebbase::IRequest>& request)
{
    m_pendingRequests.remove(request);
}

} // namespace ONVIF
