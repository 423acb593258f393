#include "zebbase/thread/recursive-mutex.h"

#include "zebbase/platform/thread.h"

#include <pthread.h>

namespace zebbase {

RecursiveMutex::~RecursiveMutex()
{
    pthread_mutex_destroy(m_mutex.native_handle());
}

// Only the holder writes the owner, and a thread compares it only with its own id, which no other thread stores: a
// thread always sees its own last store, so no ordering is needed.
void RecursiveMutex::Entered()
{
    m_depth = 1;
    m_owner.store(platform::CurrentThreadId(), std::memory_order_relaxed);
}

void RecursiveMutex::lock()
{
    if (HasLock()) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    Entered();
}

bool RecursiveMutex::try_lock()
{
    if (HasLock()) {
        ++m_depth;
        return true;
    }
    if (!m_mutex.try_lock())
        return false;
    Entered();
    return true;
}

void RecursiveMutex::unlock()
{
    if (--m_depth > 0)
        return;
    m_owner.store(0, std::memory_order_relaxed);
    m_mutex.unlock();
}

bool RecursiveMutex::HasLock() const
{
    return m_owner.load(std::memory_order_relaxed) == platform::CurrentThreadId();
}

} // namespace zebbase
