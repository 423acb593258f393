/*
 * Maps the portable lock and condition types onto SRWLOCK and CONDITION_VARIABLE by treating their
 * single pointer as the native object.
 */
#include "zebbase/platform/lock.h"

#include <windows.h>

namespace zebbase::platform {

namespace {
// SRWLOCK and CONDITION_VARIABLE are each one pointer, zero when new.
static_assert(sizeof(SRWLOCK) == sizeof(SlimLock) && sizeof(CONDITION_VARIABLE) == sizeof(SlimCondition));

// The system works on the caller's object in place, so a lock must not be moved or copied while in
// use.
PSRWLOCK Native(SlimLock& lock)
{
    return reinterpret_cast<PSRWLOCK>(&lock.state);
}

PCONDITION_VARIABLE Native(SlimCondition& condition)
{
    return reinterpret_cast<PCONDITION_VARIABLE>(&condition.state);
}
} // namespace

// SRW locks are not recursive: a thread that takes one it already holds deadlocks.
void LockExclusive(SlimLock& lock)
{
    AcquireSRWLockExclusive(Native(lock));
}

bool TryLockExclusive(SlimLock& lock)
{
    return TryAcquireSRWLockExclusive(Native(lock)) != 0;
}

void UnlockExclusive(SlimLock& lock)
{
    ReleaseSRWLockExclusive(Native(lock));
}

void LockShared(SlimLock& lock)
{
    AcquireSRWLockShared(Native(lock));
}

bool TryLockShared(SlimLock& lock)
{
    return TryAcquireSRWLockShared(Native(lock)) != 0;
}

void UnlockShared(SlimLock& lock)
{
    ReleaseSRWLockShared(Native(lock));
}

bool SleepExclusive(SlimCondition& condition, SlimLock& lock, uint32_t milliseconds)
{
    const DWORD timeout = milliseconds == kWaitForever ? INFINITE : milliseconds;
    // The flags of 0 say that the lock is held exclusively. As waiters can wake without cause,
    // callers test their condition again in a loop.
    return SleepConditionVariableSRW(Native(condition), Native(lock), timeout, 0) != 0;
}

void WakeOne(SlimCondition& condition)
{
    WakeConditionVariable(Native(condition));
}

void WakeAll(SlimCondition& condition)
{
    WakeAllConditionVariable(Native(condition));
}

void Destroy(SlimLock&) {}

void Destroy(SlimCondition&) {}

} // namespace zebbase::platform
