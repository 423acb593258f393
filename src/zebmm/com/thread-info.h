// What the COM layer knows of one thread that created live objects: how its events reach it, its objects, and the
// queue of events that wait for its message loop. The manager's table lock guards the helper list; the queue lock
// guards the queue; the counters are atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "zebmm/com/com-functor.h"

namespace zebmm::com {

class ComHelperBase;

// How events and timers reach a thread's objects: its own message window, the MTA event thread, or no way at all.
enum class Route { None, Sta, Mta };

// A counter that remembers the highest value it reached.
class PeakCounter {
public:
    void Raise() noexcept
    {
        const long now = m_value.fetch_add(1) + 1;
        long peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
    }
    void Lower() noexcept { m_value.fetch_sub(1); }
    void Lower(long count) noexcept { m_value.fetch_sub(count); }
    long Value() const noexcept { return m_value.load(); }
    long Peak() const noexcept { return m_peak.load(); }

private:
    std::atomic<long> m_value{0};
    std::atomic<long> m_peak{0};
};

struct ThreadInfo {
    ThreadInfo(DWORD id, Route route);
    ~ThreadInfo();
    ThreadInfo(const ThreadInfo&) = delete;
    ThreadInfo& operator=(const ThreadInfo&) = delete;

    // Takes every waiting event out of the queue, for the caller to destroy with no lock held.
    std::deque<ComFunctorPtr> TakeQueue();

    const DWORD threadId;
    const Route route;
    HANDLE thread = nullptr; // keeps the id from being given to a new thread while the record lives

    std::vector<ComHelperBase*> helpers; // in the order of registration
    PeakCounter activeObjects;           // "Number of active COM Objects"

    std::mutex queueMutex;
    std::deque<ComFunctorPtr> queue;
    PeakCounter waitingEvents; // "Number of events waiting to be sent to the respective thread"
    std::atomic<bool> wakeUpPending{false};
};

using ThreadInfoPtr = std::shared_ptr<ThreadInfo>;

} // namespace zebmm::com
