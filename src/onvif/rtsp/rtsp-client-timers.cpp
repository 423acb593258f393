/*
 * Runs the session's timers, each a one-shot delay whose completion takes the session lock before
 * it calls its handler. The answer, keep-alive and media handlers first compare the delay with the
 * member that holds the current one, so a cancelled or replaced delay changes nothing. The
 * keep-alive and media handlers start the next delay themselves, and an expired answer or media
 * wait ends the session through Result.
 */
#include "onvif/rtsp/rtsp-client.h"

#include "zebbase/log/log-statement.h"

#include <mutex>

namespace ONVIF {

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
    // The callback holds the session strongly, so the session outlives the wait, but the delay
    // only weakly, because a request that owned itself through its callback would not be freed.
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
    // Something came in the period that ends now.
    const bool media = m_rtpArrivals != m_rtpArrivalsSeen;
    // With 40 arrivals seen before and 55 now, 55 is kept and the timer restarts. If it is still
    // 55 at the next expiry, the silence is reported, 3 to 6 s after the last arrival.
    m_rtpArrivalsSeen = m_rtpArrivals;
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

void RTSPClient::CancelTimers()
{
    Cancel(m_keepAliveTimer);
    Cancel(m_rtpTimer);
}

void RTSPClient::Cancel(Delay& delay)
{
    // The member is emptied first, so a completion set off by Cancel already counts as stale.
    if (delay)
        std::exchange(delay, nullptr)->Cancel();
}

} // namespace ONVIF
