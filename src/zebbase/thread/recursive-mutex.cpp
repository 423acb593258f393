#include "zebbase/thread/recursive-mutex.h"

#include "zebbase/platform/thread.h"

#include <pthread.h>

namespace zebbase {

RecursiveMutex::~RecursiveMutex()
{
    pthread_mutex_destroy(m_mutex.native_handle());
}

void RecursiveMutex::Entered()
{
    if (++m_depth == 1)
        m_owner.store(platform::CurrentThreadId());
}

void RecursiveMutex::lock()
{
    m_mutex.lock();
    Entered();
}

bool RecursiveMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    Entered();
    return true;
}

void RecursiveMutex::unlock()
{
    if (--m_depth == 0)
        m_owner.store(0);
    m_mutex.unlock();
}

bool RecursiveMutex::HasLock() const
{
    return m_owner.load() == platform::CurrentThreadId();
}

} // namespace zebbase
