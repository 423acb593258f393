// A condition variable for a Mutex, over the system's slim condition: a waiter costs no handle. Any thread waits with
// the mutex held through a std::unique_lock, and any thread wakes.
#pragma once

#include "zebbase/base/non-copyable.h"
#include "zebbase/platform/lock.h"
#include "zebbase/thread/mutex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace zebbase {

class ConditionVariable : NonCopyable {
public:
    constexpr ConditionVariable() = default;
    ~ConditionVariable() { platform::Destroy(m_condition); }

    void NotifyOne() { platform::WakeOne(m_condition); }
    void NotifyAll() { platform::WakeAll(m_condition); }

    template <class Predicate>
    void Wait(std::unique_lock<Mutex>& lock, Predicate ready)
    {
        while (!ready())
            platform::SleepExclusive(m_condition, lock.mutex()->m_lock, platform::kWaitForever);
    }

    // The predicate's last value: false when the time ran out before it held.
    template <class Predicate>
    bool WaitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout, Predicate ready)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return ready();
            // Below the value that means forever; a longer wait is made of several.
            const auto wait = static_cast<uint32_t>(std::min<int64_t>(left.count(), platform::kWaitForever - 1));
            platform::SleepExclusive(m_condition, lock.mutex()->m_lock, wait);
        }
        return true;
    }

private:
    platform::SlimCondition m_condition;
};

} // namespace zebbase
