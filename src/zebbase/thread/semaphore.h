// A counting semaphore that hands counts between threads. Any thread acquires and releases.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zebbase {

class Semaphore {
public:
    explicit Semaphore(uint32_t count = 0) : m_count(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Release(uint32_t count = 1)
    {
        const std::scoped_lock lock(m_mutex);
        m_count += count;
        m_changed.notify_all();
    }
    void Acquire()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }
    // False when the time ran out first.
    bool AcquireFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return m_count > 0; }))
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
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count;
};

} // namespace zebbase
