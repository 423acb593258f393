// A reader/writer lock over the system's slim lock: readers share it, a writer holds it alone. Waiting costs no handle,
// and under Windows nothing is made or destroyed for it. Any thread; neither mode is recursive.
#pragma once

#include "zebbase/base/non-copyable.h"
#include "zebbase/platform/lock.h"

namespace zebbase {

class SharedMutex : NonCopyable {
public:
    constexpr SharedMutex() = default;
    ~SharedMutex() { platform::Destroy(m_lock); }

    void lock() { platform::LockExclusive(m_lock); }
    bool try_lock() { return platform::TryLockExclusive(m_lock); }
    void unlock() { platform::UnlockExclusive(m_lock); }

    void lock_shared() { platform::LockShared(m_lock); }
    bool try_lock_shared() { return platform::TryLockShared(m_lock); }
    void unlock_shared() { platform::UnlockShared(m_lock); }

private:
    platform::SlimLock m_lock;
};

} // namespace zebbase
