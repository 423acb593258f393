// The system's slim reader/writer lock and condition variable. Each is one pointer, zero when new; under Windows
// neither is ever made or destroyed, and a thread that waits on one costs no handle. Any thread.
#pragma once

#include <cstdint>

namespace zebbase::platform {

struct SlimLock {
    void* state = nullptr;
};

struct SlimCondition {
    void* state = nullptr;
};

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

void LockExclusive(SlimLock& lock);
bool TryLockExclusive(SlimLock& lock);
void UnlockExclusive(SlimLock& lock);
void LockShared(SlimLock& lock);
bool TryLockShared(SlimLock& lock);
void UnlockShared(SlimLock& lock);

// Releases the lock, which the caller holds exclusively, waits until the condition is woken or the time runs out, and
// takes the lock again. False when the time ran out. A waiter may also wake for no reason.
bool SleepExclusive(SlimCondition& condition, SlimLock& lock, uint32_t milliseconds);
void WakeOne(SlimCondition& condition);
void WakeAll(SlimCondition& condition);

// Give back what a stand-in of another system made for the lock; nothing under Windows. Neither may be in use.
void Destroy(SlimLock& lock);
void Destroy(SlimCondition& condition);

} // namespace zebbase::platform
