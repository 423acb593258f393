// A plain mutex over the system's slim lock, for state that one lock guards: waiting on it costs no handle and no
// round trip to another process, and under Windows nothing is made or destroyed for it. Any thread; not recursive.
#pragma once

#include "zebbase/base/non-copyable.h"
#include "zebbase/platform/lock.h"

namespace zebbase {

class Mutex : NonCopyable {
public:
    constexpr Mutex() = default;
    ~Mutex() { platform::Destroy(m_lock); }

    void lock() { platform::LockExclusive(m_lock); }
    bool try_lock() { return platform::TryLockExclusive(m_lock); }
    void unlock() { platform::UnlockExclusive(m_lock); }

protected:
    friend class ConditionVariable;

    platform::SlimLock m_lock;
};

} // namespace zebbase
