// A slim exclusive lock and its scope guard, for the short sections of comkit's objects. Not recursive: no call leaves
// comkit's code while holding one.
#pragma once

#include <windows.h>

namespace comkit {

class Lock {
public:
    Lock() noexcept = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&m_lock); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

class Locked {
public:
    explicit Locked(Lock& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~Locked() { m_lock.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& m_lock;
};

} // namespace comkit
