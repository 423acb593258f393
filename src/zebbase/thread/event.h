// An auto-reset event: Set lets one wait through and clears itself then. Any thread sets and waits.
#pragma once

#include "zebbase/thread/condition-variable.h"
#include "zebbase/thread/mutex.h"

#include <chrono>
#include <mutex>

namespace zebbase {

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The waiter may destroy the event as soon as it has been let through: Set touches it only under its mutex.
    void Set()
    {
        const std::scoped_lock lock(m_mutex);
        m_set = true;
        m_changed.NotifyOne();
    }
    void Reset()
    {
        const std::scoped_lock lock(m_mutex);
        m_set = false;
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.Wait(lock, [this] { return m_set; });
        m_set = false;
    }
    // False when the time ran out first.
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.WaitFor(lock, timeout, [this] { return m_set; }))
            return false;
        m_set = false;
        return true;
    }

private:
    Mutex m_mutex;
    ConditionVariable m_changed;
    bool m_set = false;
};

} // namespace zebbase
