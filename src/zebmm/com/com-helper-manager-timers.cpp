/*
 * Runs periodic callbacks for COM objects on the thread their record names. Timers of the MTA
 * route go to m_mtaThread; those of an STA thread are gathered in groups, each backed by one
 * window timer that posted messages start and kill on the window's thread. A WM_TIMER message then
 * runs the callbacks of its group. m_timerMutex guards groups and timers and is released before a
 * callback runs.
 */
#include "zebmm/com/com-helper-manager.h"

#include <algorithm>

#include "zebbase/log/log-statement.h"
#include "zebmm/com/run-guarded.h"

namespace zebmm::com {
namespace {

std::atomic<std::int32_t> s_nextStaTimerId{0}; // the first id is 0

// Two periods share a window timer when their windows of tolerance overlap, both ends included.
bool Overlap(const zebbase::Time& a, const zebbase::Time& b)
{
    // In ticks, 100 with uncertainty 10 covers 90 to 110, and 115 with uncertainty 5 covers 110 to
    // 120: they meet at 110 and overlap.
    const std::int64_t aLow = a.ticks - a.uncertainty, aHigh = a.ticks + a.uncertainty;
    const std::int64_t bLow = b.ticks - b.uncertainty, bHigh = b.ticks + b.uncertainty;
    return bLow <= aHigh && aLow <= bHigh;
}

} // namespace

// A window timer's id comes from s_nextStaTimerId, an MTA timer's from m_mtaThread, so
// UnregisterTimer needs the same thread record to look in the right place.
std::int64_t ComHelperManager::RegisterTimer(zebbase::Time period, std::function<void()> callback,
                                             const ThreadInfoPtr& thread)
{
    if (!thread || thread->route == Route::None) {
        ZEBBASE_LOG(3, kUnknownApartment);
        return kNoTimer;
    }
    const EntryHeapScope heap(*this);
    if (thread->route == Route::Mta)
        return m_mtaThread.AddTimer(period, std::move(callback));

    const zebbase::Time clamped = MTAEventHandlerThread::ClampPeriod(period);
    if (clamped.IsUndefined()) {
        ZEBBASE_LOG(3, "A window timer needs a period");
        return kNoTimer;
    }
    const std::scoped_lock lock(m_timerMutex);
    // 0 stands for no matching group.
    UINT_PTR group = 0;
    for (const auto& [id, candidate] : m_groups) {
        // A timer that joins a group runs at the group's period, not at its own.
        if (candidate.threadId == thread->threadId && Overlap(candidate.period, clamped)) {
            group = id;
            break;
        }
    }
    if (group == 0) {
        group = ++m_nextGroup;
        DWORD error = 0;
        const auto milliseconds = static_cast<LPARAM>(clamped.ToMilliseconds());
        // SetTimer has to be called by the thread that owns the window, hence the message. The
        // mutex stays held until the group is in the table, because OnSetTimer takes a group it
        // can't find for an unregistered one.
        if (!m_marshaller.PostTo(thread->threadId, kSetTimerMessage, group, milliseconds, &error)) {
            ZEBBASE_LOG(3, "Could not start a window timer for thread " << thread->threadId << ", error " << error);
            return kNoTimer;
        }
        m_groups[group] = {thread->threadId, 0, clamped};
    }
    ++m_groups[group].users;
    const std::int64_t id = s_nextStaTimerId.fetch_add(1);
    // The callback is shared, so that the copy OnWindowTimer works with keeps it alive even when
    // it unregisters itself.
    m_staTimers.push_back({id, std::make_shared<std::function<void()>>(std::move(callback)), group});
    return id;
}

void ComHelperManager::UnregisterTimer(std::int64_t id, const ThreadInfoPtr& thread)
{
    if (!thread || thread->route == Route::None) {
        ZEBBASE_LOG(3, kUnknownApartment);
        return;
    }
    if (thread->route == Route::Mta) {
        m_mtaThread.RemoveTimer(id);
        return;
    }
    std::vector<StaTimer> removed; // their callbacks go with the lock released
    {
        const std::scoped_lock lock(m_timerMutex);
        for (auto it = m_staTimers.begin(); it != m_staTimers.end();) {
            if (it->id != id) {
                ++it;
                continue;
            }
            const auto group = m_groups.find(it->group);
            // The last timer of a group takes the window timer with it.
            if (group != m_groups.end() && --group->second.users == 0) {
                DWORD error = 0;
                m_marshaller.PostTo(group->second.threadId, kKillTimerMessage, it->group, 0, &error);
                m_groups.erase(group);
            }
            removed.push_back(std::move(*it));
            it = m_staTimers.erase(it);
        }
    }
}

// Takes no lock: the caller holds m_timerMutex, and keeps copies of the timers if their callbacks
// must outlive it.
void ComHelperManager::RemoveGroup(UINT_PTR group)
{
    m_groups.erase(group);
    std::erase_if(m_staTimers, [&](const StaTimer& timer) { return timer.group == group; });
}

void ComHelperManager::OnSetTimer(HWND window, UINT_PTR group, UINT milliseconds)
{
    {
        const std::scoped_lock lock(m_timerMutex);
        if (!m_groups.count(group))
            return; // unregistered before its window timer started
    }
    // If the group is unregistered from now on, its kill message reaches this same thread after
    // the current one, and so finds the timer started.
    if (SetTimer(window, group, milliseconds, nullptr))
        return;
    ZEBBASE_LOG(3, "SetTimer failed, error " << GetLastError() << "; its timers don't run");
    // Declared before the lock, so that the callbacks are destroyed after its release.
    std::vector<StaTimer> removed;
    const std::scoped_lock lock(m_timerMutex);
    for (const auto& timer : m_staTimers) {
        if (timer.group == group)
            removed.push_back(timer);
    }
    RemoveGroup(group);
}

bool ComHelperManager::OnWindowTimer(UINT_PTR group)
{
    std::vector<StaTimer> due;
    {
        const std::scoped_lock lock(m_timerMutex);
        if (!m_groups.count(group))
            return false;
        for (const auto& timer : m_staTimers) {
            if (timer.group == group)
                due.push_back(timer);
        }
    }
    // The group stays registered, so its callbacks run again after the next Start().
    if (!m_running.load())
        return true; // while stopped no timer runs
    for (const auto& timer : due) {
        {
            // A callback before may have unregistered this one.
            const std::scoped_lock lock(m_timerMutex);
            const bool registered = std::any_of(m_staTimers.begin(), m_staTimers.end(),
                                                [&](const StaTimer& other) { return other.id == timer.id; });
            if (!registered)
                continue;
        }
        // Runs without the mutex, so a callback may register and unregister timers.
        RunTimerCallback(*timer.callback);
    }
    return true;
}

} // namespace zebmm::com
