// A recursive mutex that knows which thread holds it and how deeply, so that code can assert that it runs under the
// lock. Any thread locks; the owner and the depth are changed only by the thread that holds the mutex. The recursion
// is its own, over a plain mutex that only the outermost hold takes.
#pragma once

#include "zebbase/base/non-copyable.h"
#include "zebbase/thread/mutex.h"

#include <atomic>
#include <cstdint>

namespace zebbase {

class RecursiveMutex : NonCopyable {
public:
    RecursiveMutex() = default;

    void lock();
    bool try_lock();
    // Unlocking one level of several leaves the mutex held.
    void unlock();

    // True when the calling thread holds the mutex.
    bool HasLock() const;
    // The nesting depth; meaningful for the thread that holds the mutex.
    uint32_t GetDepth() const { return m_depth; }

private:
    // A lock by the holder only deepens the hold.
    bool Reentered(uint32_t thread);
    void Entered(uint32_t thread);

    Mutex m_mutex;
    std::atomic<uint32_t> m_owner{0};
    uint32_t m_depth = 0;
};

} // namespace zebbase
