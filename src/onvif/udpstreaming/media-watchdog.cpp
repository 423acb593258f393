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
    m_lastDataTime = zebbase::Time::Now();
}

void MediaWatchdog::DataArrived()
{
    const std::scoped_lock lock(m_mutex);
    m_lastDataTime = zebbase::Time::Now();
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
        const bool stopped =
            m_mediaStarted && zebbase::Time::FromMilliseconds(MediaTimeoutMs) < zebbase::Time::Now() - m_lastDataTime;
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
