// A counting semaphore that hands counts between threads. Any thread acquires and releases.
#pragma once

#include "zebbase/thread/condition-variable.h"
#include "zebbase/thread/mutex.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace zebbase {

// After construction m_count is touched only under m_mutex, and a count is taken in the same hold
// that saw it above zero, so it cannot drop below zero.
class Semaphore {
public:
    explicit Semaphore(uint32_t count = 0) : m_count(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Release(uint32_t count = 1)
    {
        const std::scoped_lock lock(m_mutex);
        m_count += count;
        // Wakes all waiters, since Release(3) can satisfy three of them; one that finds the count
        // back at zero waits on.
        m_changed.NotifyAll();
    }
    void Acquire()
    {
        std::unique_lock lock(m_mutex);
        m_changed.Wait(lock, [this] { return m_count > 0; });
        --m_count;
    }
    // False when the time ran out first.
    bool AcquireFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.WaitFor(lock, timeout, [this] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }
    bool TryAcquire()
    {
        const std::scoped_lock lock(m_mutex);
        if (m_count == 0)
            return false;
        --m_count;
        return true;
    }

private:
    Mutex m_mutex;
    ConditionVariable m_changed;
    // Wider than the uint32_t counts handed in, so that releases adding up past 32 bits do not
    // wrap.
    uint64_t m_count;
};

} // namespace zebbase
