/*
 * Keeps one RTSP stream running: it asks for the stream URI, connects a session, repairs and times
 * its packets, hands them to the consumer, and starts over after the retry delay when something
 * fails. State changes happen under m_mutex, while sessions, requests and timers are started or
 * stopped and the consumer is called after it is released. Callbacks hold the client weakly and
 * compare their sender with the current member, so those of a replaced session, request or timer
 * are ignored. Each consumer call is counted before the mutex is released and ended by
 * CallbackSlot::EndCall, which keeps the callback alive while it runs.
 */
#include "onvif/rtsp/advanced-rtsp-client.h"

#include "zebbase/log/log-statement.h"

#include <mutex>

namespace ONVIF {
namespace {

constexpr std::size_t SlotOf(std::uint32_t mediaType)
{
    switch (mediaType) {
    case mtVideo:
        return 0;
    case mtAudio:
        return 1;
    case mtApplication:
        return 2;
    // The value 3 stands for no slot; OnPacketReceived does not hand on RTP of such a medium.
    default:
        return 3;
    }
}

constexpr std::uint64_t RtpHeaderSize = 12;

} // namespace

AdvancedRTSPClient::Consumer AdvancedRTSPClient::CallbackSlot::Set(Consumer next)
{
    // A running call uses the current callback without the mutex, so it must not be replaced under
    // it. A second replacement during the same call displaces the pending one. The displaced
    // callback is returned so that the caller can destroy it after unlocking.
    if (calls > 0) {
        // A separate flag is needed because the pending callback may itself be empty, as after
        // Stop.
        replacementPending = true;
        return std::exchange(pending, std::move(next));
    }
    return std::exchange(current, std::move(next));
}

AdvancedRTSPClient::Consumer AdvancedRTSPClient::CallbackSlot::EndCall()
{
    if (calls > 0)
        --calls;
    // Only the last of several overlapping or nested calls makes the replacement effective.
    if (calls > 0 || !replacementPending)
        return nullptr;
    replacementPending = false;
    // The inner exchange empties the pending slot into the current one; the outer returns the
    // callback that was in use. If A is running and B was set meanwhile, B becomes current and A
    // is returned.
    return std::exchange(current, std::exchange(pending, nullptr));
}

std::shared_ptr<AdvancedRTSPClient> AdvancedRTSPClient::Make()
{
    // The client has to be owned by a shared_ptr, because its callbacks are built on
    // weak_from_this.
    return std::make_shared<AdvancedRTSPClient>(Token{});
}

AdvancedRTSPClient::AdvancedRTSPClient(Token) : m_repair(std::make_unique<Repair>())
{
    ZEBBASE_LOG(1, "AdvancedRTSPClient::AdvancedRTSPClient() " << AddressText(this));
}

AdvancedRTSPClient::~AdvancedRTSPClient()
{
    ZEBBASE_LOG(1, "AdvancedRTSPClient::~AdvancedRTSPClient()");
    if (m_rtspClient)
        ReleaseSession(m_rtspClient);
}

void AdvancedRTSPClient::SetCredentials(const std::wstring& user, const std::wstring& password)
{
    const std::scoped_lock lock(m_mutex);
    m_user = user;
    m_password = password;
}

void AdvancedRTSPClient::SetRetryDelay(const zebbase::Time& delay)
{
    const std::scoped_lock lock(m_mutex);
    m_retryDelay = delay;
}

void AdvancedRTSPClient::Start(UriRequestFactory factory, std::uint32_t mediaType, std::uint32_t subTypeMask,
                               std::uint32_t flags, Consumer consumer)
{
    // Detaches the previous session, request and timer first, so their late callbacks no longer
    // match the members set below.
    Stop();
    auto session = RTSPClient::Make();
    std::shared_ptr<UriRequest> request;
    // Declared outside the locked block so that the old callback, with whatever it captured, is
    // destroyed after the mutex is released.
    Consumer replaced;
    {
        const std::scoped_lock lock(m_mutex);
        m_mediaType = mediaType;
        m_subTypeMask = subTypeMask;
        m_flags = flags;
        m_urlRequestFactory = std::move(factory);
        replaced = m_consumer.Set(std::move(consumer));
        m_urlRequest = request = m_urlRequestFactory ? m_urlRequestFactory() : nullptr;
        m_rtspClient = std::move(session);
        // Sequence offsets, stored parameter sets and clock references belong to one session and
        // must not carry over to the next.
        m_repair = std::make_unique<Repair>();
    }
    // Uses the local pointer, since another thread may already have taken the member through Stop.
    StartUriRequest(request);
}

// Does not wait for a consumer call in progress: that call finishes with the old callback,
// possibly after this returns. Calling it from within the consumer is therefore possible too.
void AdvancedRTSPClient::Stop()
{
    std::shared_ptr<RTSPClient> session;
    std::shared_ptr<UriRequest> request;
    std::shared_ptr<zebbase::DelayRequest> timer;
    Consumer replaced;
    {
        const std::scoped_lock lock(m_mutex);
        // Emptying the members under the mutex is what makes late callbacks harmless to the
        // client's state: their sender no longer equals the member.
        session = std::exchange(m_rtspClient, nullptr);
        request = std::exchange(m_urlRequest, nullptr);
        timer = std::exchange(m_retryTimer, nullptr);
        replaced = m_consumer.Set(nullptr);
    }
    // The session is released only when it reports that it has stopped; the callback captures
    // nothing and so does not depend on the client.
    if (session)
        session->Stop([](const std::shared_ptr<RTSPClient>& stopped) { ReleaseSession(stopped); });
    if (timer)
        timer->Cancel();
    if (request)
        request->Cancel();
}

void AdvancedRTSPClient::ReleaseSession(const std::shared_ptr<RTSPClient>& session)
{
    session->Release();
}

void AdvancedRTSPClient::StartUriRequest(const std::shared_ptr<UriRequest>& request)
{
    if (!request)
        return;
    // The weak pointer keeps a pending request from prolonging the client's life; if the client is
    // gone, the result is dropped.
    request->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& finished) {
        if (const auto self = weak.lock())
            self->OnGetRtspStreamUri(finished);
    });
}

// Call it with the mutex held, as it sets m_retryTimer. Creating and starting are separate so that
// the start can happen after unlocking. An undefined delay means no retry, and the null result is
// accepted by StartRetryTimer.
std::shared_ptr<zebbase::DelayRequest> AdvancedRTSPClient::MakeRetryTimer()
{
    if (m_retryDelay.IsUndefined())
        return nullptr;
    m_retryTimer = std::make_shared<zebbase::DelayRequest>(m_retryDelay);
    return m_retryTimer;
}

void AdvancedRTSPClient::StartRetryTimer(const std::shared_ptr<zebbase::DelayRequest>& timer)
{
    if (!timer)
        return;
    timer->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& finished) {
        if (const auto self = weak.lock())
            self->OnRetryDelay(finished);
    });
}

void AdvancedRTSPClient::EndCall()
{
    // Locals are destroyed in reverse order, so declaring this before the lock lets the mutex go
    // before the old callback is destroyed.
    Consumer replaced;
    const std::scoped_lock lock(m_mutex);
    replaced = m_consumer.EndCall();
}

// Hands a failure to the consumer; the caller has counted the call.
void AdvancedRTSPClient::Fail(std::uint32_t result)
{
    // Read without the mutex: while the call is counted, CallbackSlot::Set puts a new callback
    // aside instead of touching this one.
    if (m_consumer.current)
        m_consumer.current(nullptr, 0, mtNone, 0, zebbase::Time(), zebbase::Time(), result);
}

void AdvancedRTSPClient::OnGetRtspStreamUri(const std::shared_ptr<zebbase::IRequest>& request)
{
    ZEBBASE_LOG(1, "AdvancedRTSPClient::onGetRtspStreamUri");
    std::shared_ptr<zebbase::DelayRequest> timer;
    std::shared_ptr<RTSPClient> session;
    zebbase::URL url;
    std::wstring user, password;
    std::uint32_t flags = 0, mediaType = 0, subTypeMask = 0;
    const bool succeeded = request->GetStatus() == zebbase::Status::Succeeded;
    {
        const std::scoped_lock lock(m_mutex);
        // A request that Stop or a retry has replaced may still finish; its result must not
        // connect the current session.
        if (!m_urlRequest || request != std::static_pointer_cast<zebbase::IRequest>(m_urlRequest))
            return;
        const auto uri = std::exchange(m_urlRequest, nullptr);
        if (!succeeded) {
            timer = MakeRetryTimer();
            // Counted in the same locked section as the check above, so that no replacement can
            // come between the check and the call in Fail.
            ++m_consumer.calls;
        } else {
            url = uri->GetResult().first;
            // The connection's credentials stand in for the URI's, also where its text can't hold them.
            user = m_user;
            password = m_password;
            if (!user.empty())
                url.SetUserInfo(user, password);
            flags = m_flags;
            if (uri->GetResult().second) {
                ZEBBASE_LOG(1, "Overwriting flags to force TCP streaming due to detected NAT");
                // Changes only the local copy, so a later attempt starts again from the flags
                // given to Start.
                flags |= RTSPClient::Interleaved;
            }
        }
        mediaType = m_mediaType;
        subTypeMask = m_subTypeMask;
        session = m_rtspClient;
    }
    if (!succeeded) {
        // Started before the consumer hears of the failure. If the consumer answers with Stop, the
        // timer is already running and gets cancelled, instead of being started after its
        // cancellation.
        StartRetryTimer(timer);
        Fail(arFailed);
        EndCall();
        return;
    }
    if (!session)
        return;
    if (!user.empty())
        session->SetCredentials(user, password);
    // The session keeps both callbacks, and the client keeps the session. A shared pointer in them
    // would make a cycle that prevents the destruction of either.
    const std::weak_ptr<AdvancedRTSPClient> weak = weak_from_this();
    session->Connect(
        url, flags, mediaType, subTypeMask,
        [weak](const std::shared_ptr<RTSPClient>& client, std::uint32_t result, std::uint32_t type) {
            if (const auto self = weak.lock())
                self->OnRtspResult(client, result, type);
        },
        [weak](const std::shared_ptr<RTSPClient>& client, const RtpPacketCbArg& arg) {
            if (const auto self = weak.lock())
                self->OnPacketReceived(client, arg);
        });
}

void AdvancedRTSPClient::OnRtspResult(const std::shared_ptr<RTSPClient>& session, std::uint32_t result,
                                      std::uint32_t type)
{
    // Playing with type rtOk is the one outcome that needs no action. Each other combination from
    // the current session counts as a failure and leads to a retry if a delay is set, a refused
    // authentication included.
    if (result == rrPlaying && type == rtOk)
        return;
    std::shared_ptr<zebbase::DelayRequest> timer;
    {
        const std::scoped_lock lock(m_mutex);
        if (session != m_rtspClient)
            return;
        timer = MakeRetryTimer();
        ++m_consumer.calls;
    }
    StartRetryTimer(timer);
    Fail(result == rrAuthentication ? arAuthentication : arFailed);
    EndCall();
}

// Call it with the mutex held and don't keep the result beyond it: the pointer leads into
// m_repair, which Start and OnRetryDelay replace. For AAC the subtype is changed as well, because
// the patched packets carry ADTS headers and the consumer has to be told. Null means that the
// packet goes on unpatched.
PatcherBase* AdvancedRTSPClient::PatcherFor(std::uint32_t& subType)
{
    switch (subType) {
    case sstH264:
        return &m_repair->h264;
    case sstH265:
        return &m_repair->h265;
    case sstMPEG4Generic:
        subType = PatchedAacSubType;
        return &m_repair->aac;
    default:
        return nullptr;
    }
}

void AdvancedRTSPClient::OnPacketReceived(const std::shared_ptr<RTSPClient>& session, const RtpPacketCbArg& arg)
{
    ZEBBASE_LOG(0, "Got RTP Packet " << arg.size << (arg.timing ? " with timing" : ""));
    auto* data = const_cast<std::uint8_t*>(arg.data); // the received buffer, which the patchers may rewrite
    std::uint64_t size = data ? arg.size : 0;
    if (size < RtpHeaderSize) {
        data = nullptr;
        size = 0;
    }
    zebbase::Time time, deviceTime;
    std::uint32_t subType = 0;
    bool passOn = true;
    std::vector<PatchedPacket> patched;
    std::shared_ptr<zebbase::DelayRequest> timer;
    {
        const std::scoped_lock lock(m_mutex);
        if (session != m_rtspClient)
            return;
        if (arg.result == RtpPacketCbArg::Rtp) {
            const auto slot = SlotOf(arg.mediaType);
            // Whole clock units per millisecond: 90000 gives 90, 8000 gives 8, and 500 gives 0 and
            // is turned away below.
            const auto unitsPerMs = arg.format ? arg.format->clockRate / 1000 : 0;
            // A clock of less than a unit a millisecond cannot be mapped: such packets are not handed on.
            if (slot > 2 || unitsPerMs == 0)
                return;
            auto& clocks = m_repair->clocks[slot];
            clocks.local.SetClockRate(unitsPerMs);
            clocks.device.SetClockRate(unitsPerMs);
            if (arg.timing) {
                const auto& timing = *arg.timing;
                ZEBBASE_LOG(1, "Got Timing " << timing.time.ToString() << " - " << timing.rtpTimestamp << "->"
                                             << (timing.rtpTimestamp
                                                     ? timing.time.ToMilliseconds() / std::int64_t{timing.rtpTimestamp}
                                                     : 0));
                // Set before the packet is processed, so that a packet arriving with a timing is
                // already mapped by it.
                clocks.local.SetExternalReference(timing.time, timing.rtpTimestamp);
                clocks.device.SetExternalReference(timing.time, timing.rtpTimestamp);
            }
            if (data && m_deliveries == 0) {
                time = clocks.local.ProcessPacket(data, size);
                deviceTime = clocks.device.ProcessPacket(data, size);
                if (time.IsUndefined())
                    return;
                subType = arg.format->subType;
                if (auto* patcher = PatcherFor(subType)) {
                    // The parameters must be known before the packet is processed, as an IDR
                    // picture in the very first packet may need the SDP's sets.
                    patcher->SetFmtp(arg.format->fmtp);
                    passOn = patcher->ProcessRtpPacket(data, size);
                    // The packets are moved out while the mutex is held, because the patcher
                    // reuses its list for the next packet and delivery happens after unlocking.
                    for (auto& bytes : patcher->GetOutputPackets())
                        patched.push_back({std::move(bytes), subType});
                    patcher->GetOutputPackets().clear();
                }
            }
        } else if (arg.result != RtpPacketCbArg::TransportStream) {
            timer = MakeRetryTimer();
        }
        // Both counters go up before the mutex is released and come down together at the end. The
        // calls also include the failures sent through Fail, while m_deliveries counts only the
        // calls made here.
        ++m_consumer.calls;
        ++m_deliveries;
    }

    // A reference is enough: the counted call keeps the callback in place even if the consumer
    // calls Stop or Start.
    const auto& consumer = m_consumer.current;
    if (consumer) {
        if (arg.result == RtpPacketCbArg::Rtp) {
            // Inserted packets go first, since they hold the lower sequence numbers and the
            // parameter sets that the packet after them needs.
            for (const auto& packet : patched)
                consumer(packet.bytes.data(), packet.bytes.size(), arg.mediaType, packet.subType, time, deviceTime,
                         arPacket);
            if (passOn)
                consumer(data, size, arg.mediaType, subType, time, deviceTime, arPacket);
        } else if (arg.result == RtpPacketCbArg::TransportStream) {
            // Data shorter than an RTP header was nulled above, which means nothing for a
            // transport stream, so the received pointer is used with its full size.
            consumer(data ? data : arg.data, arg.size, arg.mediaType, arg.format ? arg.format->subType : 0,
                     zebbase::Time(), zebbase::Time(), arTransportStream);
        } else {
            StartRetryTimer(timer);
            consumer(nullptr, 0, arg.mediaType, 0, zebbase::Time(), zebbase::Time(), arFailed);
        }
    } else {
        // Without a consumer a failed session is still retried; for other results the timer is
        // null and nothing happens.
        StartRetryTimer(timer);
    }
    Consumer replaced;
    const std::scoped_lock lock(m_mutex);
    --m_deliveries;
    replaced = m_consumer.EndCall();
}

void AdvancedRTSPClient::OnRetryDelay(const std::shared_ptr<zebbase::IRequest>& timer)
{
    std::shared_ptr<RTSPClient> old;
    std::shared_ptr<UriRequest> request;
    {
        const std::scoped_lock lock(m_mutex);
        // A timer that was cancelled or replaced after firing fails one of these tests, so a Stop
        // at the last moment does not bring the stream back.
        if (!m_retryTimer || timer != std::static_pointer_cast<zebbase::IRequest>(m_retryTimer) ||
            timer->GetStatus() != zebbase::Status::Succeeded || !m_urlRequestFactory)
            return;
        m_retryTimer.reset();
        // The new session is in place before the URI request starts, because OnGetRtspStreamUri
        // connects whichever session it finds. Packets and results of the old one no longer match
        // and are dropped.
        old = std::exchange(m_rtspClient, RTSPClient::Make());
        // A request from the previous attempt may still be open; the new one replaces it, so its
        // result would be ignored anyway.
        if (m_urlRequest && m_urlRequest->GetStatus() != zebbase::Status::Initialized)
            m_urlRequest->Cancel();
        m_urlRequest = request = m_urlRequestFactory();
        // The new session's device may start its RTP at another base and with other parameter sets.
        m_repair = std::make_unique<Repair>();
    }
    StartUriRequest(request);
    if (old)
        ReleaseSession(old);
}

} // namespace ONVIF
