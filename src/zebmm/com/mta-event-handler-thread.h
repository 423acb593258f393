// The "MTA Event Handler" thread: runs the events and timers of every object of the multithreaded apartment, one after
// the other. Any thread pushes events and adds or removes timers; the lock guards the queue and the timer list, and
// events, timers and their destruction run with it released.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zebbase/thread/mutex.h"
#include "zebbase/thread/thread.h"
#include "zebbase/time/time.h"
#include "zebmm/com/com-functor.h"

namespace zebmm::com {

class MTAEventHandlerThread final : public zebbase::Thread {
public:
    MTAEventHandlerThread() = default;
    ~MTAEventHandlerThread() override;

    // Queues the event unless the thread has been told to stop; then the event is handed back to the caller.
    ComFunctorPtr PushEvent(ComFunctorPtr event);
    // Takes new events again, before a new Start.
    void Open();
    // Refuses new events; the thread makes its last pass after this.
    void Close();

    // A timer that first runs one period from now and then every period; an undefined period runs once.
    std::int64_t AddTimer(zebbase::Time period, std::function<void()> callback);
    // Stops the timer; a callback that runs now finishes, and its timer is not put back.
    void RemoveTimer(std::int64_t id);

    static zebbase::Time ClampPeriod(zebbase::Time period);

protected:
    void Run() override;

private:
    struct TimerEntry {
        std::int64_t id;
        zebbase::Time period;
        zebbase::Time due;
        std::function<void()> callback;
        bool removed = false;
    };
    using TimerPtr = std::shared_ptr<TimerEntry>;

    void Insert(TimerPtr timer); // under the lock
    int WaitMilliseconds();      // under the lock
    void RunDueTimers();
    void RunEvents();

    zebbase::Mutex m_mutex;
    bool m_open = false;
    std::deque<ComFunctorPtr> m_events;
    std::vector<TimerPtr> m_timers;  // in due order
    std::vector<TimerPtr> m_running; // taken out of the list while their callbacks run
};

} // namespace zebmm::com
