#include "zebmm/com/mta-event-handler-thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "zebmm/com/run-guarded.h"

namespace zebmm::com {
namespace {

constexpr int kLongestWaitMs = 100;
constexpr std::int64_t kShortestPeriodMs = 10;
constexpr std::int64_t kLongestPeriodMs = 0x7FFFFFFF;

std::atomic<std::int32_t> s_nextTimerId{0}; // the first id is 0

zebbase::Time Earliest(const zebbase::Time& time)
{
    return {time.ticks - time.uncertainty, 0};
}

zebbase::Time Latest(const zebbase::Time& time)
{
    return {time.ticks + time.uncertainty, 0};
}

} // namespace

MTAEventHandlerThread::~MTAEventHandlerThread()
{
    Stop();
}

ComFunctorPtr MTAEventHandlerThread::PushEvent(ComFunctorPtr event)
{
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_open)
            return event;
        m_events.push_back(std::move(event));
    }
    StopEvent().Set(); // the wake-up
    return nullptr;
}

void MTAEventHandlerThread::Open()
{
    const std::scoped_lock lock(m_mutex);
    m_open = true;
}

void MTAEventHandlerThread::Close()
{
    const std::scoped_lock lock(m_mutex);
    m_open = false;
}

zebbase::Time MTAEventHandlerThread::ClampPeriod(zebbase::Time period)
{
    if (period.IsUndefined())
        return period;
    const std::int64_t ms = period.IsSpecial() ? kLongestPeriodMs : period.ToMilliseconds();
    return zebbase::Time::FromMilliseconds(std::clamp(ms, kShortestPeriodMs, kLongestPeriodMs)) +
           zebbase::Time(0, period.uncertainty);
}

std::int64_t MTAEventHandlerThread::AddTimer(zebbase::Time period, std::function<void()> callback)
{
    auto timer = std::make_shared<TimerEntry>();
    timer->id = s_nextTimerId.fetch_add(1);
    timer->period = ClampPeriod(period);
    const zebbase::Time step = timer->period.IsUndefined() ? zebbase::Time(0, 0) : timer->period;
    timer->due = zebbase::Time::Now() + step;
    timer->callback = std::move(callback);
    bool first = false;
    {
        const std::scoped_lock lock(m_mutex);
        Insert(timer);
        first = m_timers.front() == timer;
    }
    if (first)
        StopEvent().Set(); // the thread recomputes its wait
    return timer->id;
}

void MTAEventHandlerThread::RemoveTimer(std::int64_t id)
{
    std::vector<TimerPtr> removed; // destroyed with the lock released
    const std::scoped_lock lock(m_mutex);
    for (auto& running : m_running) {
        if (running->id == id)
            running->removed = true;
    }
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if ((*it)->id == id) {
            (*it)->removed = true;
            removed.push_back(std::move(*it));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void MTAEventHandlerThread::Insert(TimerPtr timer)
{
    // Before the first timer whose latest due time is not earlier than the new one's earliest.
    const auto place = std::find_if(m_timers.begin(), m_timers.end(), [&](const TimerPtr& other) {
        return !(Latest(other->due) < Earliest(timer->due));
    });
    m_timers.insert(place, std::move(timer));
}

int MTAEventHandlerThread::WaitMilliseconds()
{
    if (!m_events.empty())
        return 0;
    if (m_timers.empty())
        return kLongestWaitMs;
    const zebbase::Time now = zebbase::Time::Now();
    const std::int64_t left = (Earliest(m_timers.front()->due) - now).ticks / zebbase::Time::TicksPerMillisecond;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, kLongestWaitMs));
}

void MTAEventHandlerThread::RunDueTimers()
{
    std::unique_lock lock(m_mutex);
    const zebbase::Time now = zebbase::Time::Now();
    while (!m_timers.empty() && !(Latest(now) < Earliest(m_timers.front()->due))) {
        m_running.push_back(std::move(m_timers.front()));
        m_timers.erase(m_timers.begin());
    }
    // Only this thread changes m_running; RemoveTimer marks its entries.
    for (std::size_t n = 0; n < m_running.size(); ++n) {
        const TimerPtr timer = m_running[n];
        if (timer->removed)
            continue;
        lock.unlock();
        RunTimerCallback(timer->callback);
        lock.lock();
    }
    std::vector<TimerPtr> ran;
    ran.swap(m_running);
    for (auto& timer : ran) {
        if (timer->removed || timer->period.IsUndefined())
            continue; // unregistered before or while it ran, or a timer that runs once
        timer->due += timer->period;
        const zebbase::Time later = zebbase::Time::Now();
        if (timer->due < later)
            timer->due = later + timer->period; // after a stall, no burst
        Insert(timer);
    }
    lock.unlock();
    ran.clear(); // the callbacks of removed timers go with the lock released
}

void MTAEventHandlerThread::RunEvents()
{
    std::unique_lock lock(m_mutex);
    while (!m_events.empty()) {
        ComFunctorPtr event = std::move(m_events.front());
        m_events.pop_front();
        lock.unlock();
        RunEvent(*event);
        event.reset();
        lock.lock();
    }
}

void MTAEventHandlerThread::Run()
{
    SignalStarted();
    while (!IsStopRequested()) {
        int wait = 0;
        {
            const std::scoped_lock lock(m_mutex);
            wait = WaitMilliseconds();
        }
        if (wait > 0)
            StopEvent().WaitFor(std::chrono::milliseconds(wait));
        RunDueTimers();
        RunEvents();
    }
    // The last pass: what was queued before the stop runs; nothing new is taken after Close.
    RunEvents();
}

} // namespace zebmm::com
