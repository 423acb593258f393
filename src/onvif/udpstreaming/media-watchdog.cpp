#include "onvif/udpstreaming/media-watchdog.h"

namespace ONVIF {

void MediaWatchdog::Start(std::function<void()> onStopped)
{
    const std::scoped_lock lock(m_mutex);
    m_onStopped = std::move(onStopped);
    Arm();
}

void MediaWatchdog::MediaStarted()
{
    const std::scoped_lock lock(m_mutex);
    m_mediaStarted = true;
    m_arrivals.fetch_add(1);
}

void MediaWatchdog::DataArrived()
{
    m_arrivals.fetch_add(1, std::memory_order_relaxed);
}

void MediaWatchdog::Cancel()
{
    const std::scoped_lock lock(m_mutex);
    m_cancelled = true;
    if (m_timer)
        std::exchange(m_timer, nullptr)->Cancel();
}

void MediaWatchdog::Arm()
{
    if (m_cancelled)
        return;
    m_timer = std::make_shared<zebbase::DelayRequest>(zebbase::Time::FromMilliseconds(PeriodMs));
    m_timer->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& delay) {
        if (const auto self = weak.lock())
            self->OnTimer(delay);
    });
}

void MediaWatchdog::OnTimer(const std::shared_ptr<zebbase::IRequest>& delay)
{
    std::function<void()> onStopped;
    {
        const std::scoped_lock lock(m_mutex);
        if (delay != m_timer || delay->GetStatus() != zebbase::Status::Succeeded || m_cancelled)
            return;
        // An arrival within the last period resets the count; the third quiet look after it, between 3 and 4 s after
        // the arrival, finds the media stopped.
        const auto arrivals = m_arrivals.load();
        m_quietMs = arrivals != m_arrivalsSeen ? 0 : m_quietMs + PeriodMs;
        m_arrivalsSeen = arrivals;
        const bool stopped = m_mediaStarted && m_quietMs >= MediaTimeoutMs;
        if (!stopped) {
            Arm();
            return;
        }
        m_timer.reset();
        onStopped = std::move(m_onStopped);
    }
    onStopped();
}

} // namespace ONVIF
