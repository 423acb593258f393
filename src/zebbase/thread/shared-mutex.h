// A reader/writer lock over the system's slim lock: readers share it, a writer holds it alone as it would a Mutex.
// Waiting costs no handle, and under Windows nothing is made or destroyed for it. Any thread; neither mode is
// recursive.
#pragma once

#include "zebbase/platform/lock.h"
#include "zebbase/thread/mutex.h"

namespace zebbase {

class SharedMutex : public Mutex {
public:
    constexpr SharedMutex() = default;

    void lock_shared() { platform::LockShared(m_lock); }
    bool try_lock_shared() { return platform::TryLockShared(m_lock); }
    void unlock_shared() { platform::UnlockShared(m_lock); }
};

} // namespace zebbase
