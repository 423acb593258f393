// Native stand-ins of the slim lock and condition: each makes a standard object at its first use and keeps it in its
// pointer, so that the sanitizers watch the standard library's locks.

#include "zebbase/platform/lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <shared_mutex>

namespace zebbase::platform {

namespace {
template <class T>
T& Made(void*& state)
{
    const std::atomic_ref<void*> slot(state);
    if (void* made = slot.load(std::memory_order_acquire))
        return *static_cast<T*>(made);
    auto* fresh = new T;
    void* found = nullptr;
    if (slot.compare_exchange_strong(found, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *static_cast<T*>(found);
}

std::shared_mutex& Of(SlimLock& lock)
{
    return Made<std::shared_mutex>(lock.state);
}

// What condition_variable_any releases and takes again: the lock, held exclusively.
struct Exclusive {
    std::shared_mutex& mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};
} // namespace

void LockExclusive(SlimLock& lock)
{
    Of(lock).lock();
}

bool TryLockExclusive(SlimLock& lock)
{
    return Of(lock).try_lock();
}

void UnlockExclusive(SlimLock& lock)
{
    Of(lock).unlock();
}

void LockShared(SlimLock& lock)
{
    Of(lock).lock_shared();
}

bool TryLockShared(SlimLock& lock)
{
    return Of(lock).try_lock_shared();
}

void UnlockShared(SlimLock& lock)
{
    Of(lock).unlock_shared();
}

bool SleepExclusive(SlimCondition& condition, SlimLock& lock, uint32_t milliseconds)
{
    auto& waiters = Made<std::condition_variable_any>(condition.state);
    Exclusive held{Of(lock)};
    if (milliseconds == kWaitForever) {
        waiters.wait(held);
        return true;
    }
    return waiters.wait_for(held, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
}

void WakeOne(SlimCondition& condition)
{
    Made<std::condition_variable_any>(condition.state).notify_one();
}

void WakeAll(SlimCondition& condition)
{
    Made<std::condition_variable_any>(condition.state).notify_all();
}

void Destroy(SlimLock& lock)
{
    delete static_cast<std::shared_mutex*>(lock.state);
    lock.state = nullptr;
}

void Destroy(SlimCondition& condition)
{
    delete static_cast<std::condition_variable_any*>(condition.state);
    condition.state = nullptr;
}

} // namespace zebbase::platform
