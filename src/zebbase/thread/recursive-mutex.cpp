#include "zebbase/thread/recursive-mutex.h"

#include "zebbase/platform/thread.h"

namespace zebbase {

// Only the holder writes the owner, and a thread compares it only with its own id, which no other thread stores: a
// thread always sees its own last store, so no ordering is needed.
bool RecursiveMutex::Reentered(uint32_t thread)
{
    if (m_owner.load(std::memory_order_relaxed) != thread)
        return false;
    ++m_depth;
    return true;
}

void RecursiveMutex::Entered(uint32_t thread)
{
    m_depth = 1;
    m_owner.store(thread, std::memory_order_relaxed);
}

void RecursiveMutex::lock()
{
    const auto thread = platform::CurrentThreadId();
    if (Reentered(thread))
        return;
    m_mutex.lock();
    Entered(thread);
}

bool RecursiveMutex::try_lock()
{
    const auto thread = platform::CurrentThreadId();
    if (Reentered(thread))
        return true;
    if (!m_mutex.try_lock())
        return false;
    Entered(thread);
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
