/*
 * Takes a session from Connect to its first request, and ends it by Stop, Result or Release.
 * Connect picks the connection by URL scheme and returns; OnConnected then starts receiving and
 * sends OPTIONS. An end that the session meets by itself goes through Result, which stops the
 * timers and calls the stop handler if TEARDOWN was under way, the result handler otherwise. Idle
 * in m_state is the mark by which late completions know that the session is over, so they report
 * no further result.
 */
#include "onvif/rtsp/rtsp-client.h"

#include "onvif/rtsp/rtsp-over-http-tunnel.h"
#include "onvif/rtsp/rtsp-over-tcp-connection.h"
#include "zebbase/log/log-statement.h"

#include <mutex>

namespace ONVIF {
namespace {

// Every "http://" of the text becomes "rtsp://".
std::string TunnelledText(std::string text)
{
    for (auto at = text.find("http://"); at != std::string::npos; at = text.find("http://", at + 7))
        text.replace(at, 7, "rtsp://");
    return text;
}

// Releases one level of the session lock for the duration of a call into the owner.
template <typename Function, typename... Arguments>
void CallUnlocked(const Function& function, const Arguments&... arguments)
{
    if (!function)
        return;
    // The caller must hold the lock. It is taken again on both ways out, also after an exception,
    // because the caller's scoped_lock still unlocks once when it ends.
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

std::string AddressText(const void* object)
{
    static constexpr char Digits[] = "0123456789abcdef";
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
    std::string text = "0x0000000000000000";
    // Digits fill in from the right: 0x1a2b gives 0x0000000000001a2b, and null keeps the sixteen
    // zeros.
    for (auto at = text.size(); value != 0; value >>= 4)
        text[--at] = Digits[value & 0xF];
    return text;
}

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
    ZEBBASE_LOG(1, "RTSPClient::RTSPClient() " << AddressText(this));
}

RTSPClient::~RTSPClient()
{
    ZEBBASE_LOG(1, "RTSPClient::~RTSPClient()");
    const std::scoped_lock lock(RtspClientMutex());
    // No strong reference is left by now, so weak.lock() fails in the completions that hold the
    // session weakly, and they don't enter it again.
    for (const auto& request : m_pendingRequests)
        request->Cancel();
    Cancel(m_responseTimeout);
    CancelTimers();
    DropReceiver();
    if (m_connection)
        m_connection->Close();
}

void RTSPClient::SetCredentials(const std::wstring& user, const std::wstring& password)
{
    const std::scoped_lock lock(RtspClientMutex());
    m_credentials.emplace(user, password);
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
    if (!m_credentials)
        m_credentials.emplace(url.GetUser(), url.GetPassword());
    const auto scheme = url.GetScheme();
    if (scheme == L"rtsp") {
        m_rtspUrl = url.WithoutCredentials();
        m_connection = std::make_shared<RtspOverTcpConnection>(m_url);
    } else if (scheme == L"http") {
        // The requests name the stream as RTSP; the credentials are gone before the scheme changes.
        m_rtspUrl = zebbase::URL::Parse(TunnelledText(url.WithoutCredentials().ToStringA()));
        m_connection = std::make_shared<RtspOverHttpTunnel>(m_url, RtspOverHttpTunnel::MakeCookie());
    } else {
        // Back to Idle, so Result has only a Close to do. The zero delay brings the failure to the
        // owner through a timer completion instead of from inside Connect.
        m_state = Idle;
        StartDelay(0, &RTSPClient::OnParseUrlFailed);
        return;
    }
    ZEBBASE_LOG(1, "RTSPClient::connect to " << m_url.WithoutCredentials().ToStringA());
    // The session owns the connection, and the connection may keep this handler until opening
    // ends, so a strong reference here would make the two own each other.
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
    // A session id means that the server has a session to end, so TEARDOWN goes out first. The
    // stop handler then follows from Result or OnDisconnected. Another Stop in the meantime only
    // replaces that handler.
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
    // Idle is set before the delay can run its handler, so OnDisconnected calls the stop handler
    // without a result. After Disconnect, both its completion and this delay get there, which is
    // how the stop handler can run twice.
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
    // Stop and Release set Idle while the connection is still opening. It is closed again here and
    // no result is reported.
    if (m_state == Idle) {
        Close();
        return;
    }
    if (!opened) {
        Close();
        ConnectResp(rtFailed);
        return;
    }
    // Receiving starts before OPTIONS goes out, so a handler is in place when the answer comes.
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

void RTSPClient::OnDisconnected()
{
    CancelTimers();
    if (m_state != Idle)
        Result(rrProtocol, rtFailed);
    CallStop();
}

void RTSPClient::Result(std::uint32_t result, std::uint32_t type)
{
    // From OptionsSent on, the connection gets an orderly disconnect; before that there is at most
    // an opening to abort.
    if (m_state != Idle && m_state != Connecting)
        Disconnect();
    else
        Close();
    const auto was = m_state;
    // Set before the owner is called: the lock is released during that call, and a completion that
    // takes it meanwhile must find the session over.
    m_state = Idle;
    Cancel(m_responseTimeout);
    CancelTimers();
    // The session's own end, under its lock: a packet under way may reach a sink that stops its stream, which takes
    // this lock, so the receiver is closed without waiting for it.
    if (m_receiver)
        std::exchange(m_receiver, nullptr)->Close();
    // Once TEARDOWN is sent the kind of end no longer counts: an answer timeout arrives here as
    // rrConnection and rtTimeout, yet the owner gets only the stop handler.
    if (was == TeardownSent)
        CallStop();
    else
        CallResult(result, type);
}

void RTSPClient::CallResult(std::uint32_t result, std::uint32_t type)
{
    // A copy, because the owner may call Release from within the handler, which empties m_resultCb
    // while the handler still runs.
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
    // Listed before it starts, so that Close can cancel it.
    m_pendingRequests.push_back(disconnect);
    disconnect->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& request) {
        const auto self = weak.lock();
        if (!self)
            return;
        const std::scoped_lock lock(RtspClientMutex());
        // Taken off the list first, or Close would cancel the very request that is completing.
        self->Forget(request);
        self->Close();
        self->OnDisconnected();
    });
}

void RTSPClient::Close()
{
    // The list is moved out before the loop, since a cancelled request that completes at once may
    // call Forget and change the list being walked. The clear is needed because a moved-from list
    // has no guaranteed content.
    auto pending = std::move(m_pendingRequests);
    m_pendingRequests.clear();
    for (const auto& request : pending)
        request->Cancel();
    Cancel(m_responseTimeout);
    if (m_connection)
        m_connection->Close();
}

void RTSPClient::DropReceiver()
{
    if (m_receiver)
        std::exchange(m_receiver, nullptr)->Cancel();
}

void RTSPClient::Forget(const std::shared_ptr<zebbase::IRequest>& request)
{
    m_pendingRequests.remove(request);
}

} // namespace ONVIF
