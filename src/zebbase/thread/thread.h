// The base of the system's own long-running threads (the log dispatcher's, the COM layer's event thread). A derived
// class supplies the body and, when its body waits on something other than the stop event, its own way of waking it.
// The owner calls Start, Stop, RequestStop and Join, one thread at a time; the body reads the stop flag.
#pragma once

#include "zebbase/base/non-copyable.h"
#include "zebbase/thread/event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace zebbase {

enum class ThreadPriority : int32_t {
    Lowest = 0,
    BelowNormal = 1,
    Normal = 2,
    AboveNormal = 3,
    Highest = 4,
    Unchanged = 5, // a value that the system refuses, so the thread keeps the priority it started with
    TimeCritical = 6,
    Idle = 7,
};

// The value of the system's priority scale; an unknown priority is a failed assertion.
int32_t ConvertThreadPriority(ThreadPriority priority);

class Thread : NonCopyable {
public:
    Thread() = default;
    // Waits for a thread that still runs; a derived class stops its thread before.
    virtual ~Thread();

    // Returns once the body has signalled that it started. Does nothing while started.
    virtual void Start();
    virtual void Stop();
    // Asks the body to return, once per start.
    virtual void RequestStop();
    virtual void Join();
    // The system's results: the previous suspend count.
    virtual uint32_t Suspend();
    virtual uint32_t Resume();
    virtual bool IsStopRequested() const;

    // Takes effect at the next Start.
    void SetPriority(ThreadPriority priority) { m_priority = priority; }
    ThreadPriority GetPriority() const { return m_priority; }

protected:
    // The body must call SignalStarted once it is ready, and return soon after IsStopRequested turns true.
    virtual void Run() = 0;
    // Wakes the body; this one sets the stop event.
    virtual void SignalStop();

    void SignalStarted() { m_startedEvent.Set(); }
    Event& StopEvent() { return m_stopEvent; }
    // True from Start until the thread procedure has ended.
    bool IsThreadAlive() const { return m_alive.load(); }
    bool WasEverStarted() const { return m_thread != nullptr; }

private:
    void Procedure();

    Event m_startedEvent;
    Event m_stopEvent;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_stopRequested{false};
    bool m_started = false;
    ThreadPriority m_priority = ThreadPriority::Normal;
    bool m_stopSignalled = false;
    std::atomic<bool> m_alive{false};
};

} // namespace zebbase
