// What the COM layer knows of one thread that created live objects: how its events reach it, its objects, and the
// queue of events that wait for its message loop. The manager's table lock guards the helper list and the registry
// that holds the counters; the queue lock guards the queue; the counters are atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "zebbase/thread/mutex.h"
#include "zebmm/base/statistics-registry.h"
#include "zebmm/com/com-functor.h"

namespace zebmm::com {

class ComHelperBase;

// How events and timers reach a thread's objects: its own message window, the MTA event thread, or no way at all.
enum class Route { None, Sta, Mta };

struct ThreadInfo {
    ThreadInfo(DWORD id, Route route);
    ~ThreadInfo();
    ThreadInfo(const ThreadInfo&) = delete;
    ThreadInfo& operator=(const ThreadInfo&) = delete;

    // Takes every waiting event out of the queue, for the caller to destroy with no lock held.
    std::deque<ComFunctorPtr> TakeQueue();

    // Registers both counters under "core.com.thread<id>.", unless the registry already holds them; an empty
    // registry registers nothing. Called with the manager's table lock held.
    void RegisterStatistics(zebmm::StatisticsRegistry* registry);
    void UnregisterStatistics();

    const DWORD threadId;
    const Route route;
    HANDLE thread = nullptr; // keeps the id from being given to a new thread while the record lives

    std::vector<ComHelperBase*> helpers; // in the order of registration
    zebmm::CounterStatistic activeObjects{"Number of active COM Objects"};

    zebbase::Mutex queueMutex;
    std::deque<ComFunctorPtr> queue;
    zebmm::CounterStatistic waitingEvents{"Number of events waiting to be sent to the respective thread"};
    zebmm::StatisticsRegistry* statistics = nullptr; // the registry that holds the counters, if any
    std::atomic<bool> wakeUpPending{false};
};

using ThreadInfoPtr = std::shared_ptr<ThreadInfo>;

} // namespace zebmm::com
