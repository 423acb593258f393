/*
 * Adds a nesting count to a recursive mutex, so that the lock map hears only of the outermost lock
 * and the last unlock.
 */
#include "zebmm/base/typed-mutex.h"

#include "zebmm/base/thread-lock-map.h"

namespace zebmm {

void TypedMutexBase::lock()
{
    m_mutex.lock();
    Entered();
}

bool TypedMutexBase::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    Entered();
    return true;
}

void TypedMutexBase::Entered()
{
    if (++m_nesting > 1)
        return;
    auto* map = ThreadLockMap::IsInstalled() ? ThreadLockMap::GetInstance() : nullptr;
    m_chained = map && map->Enter(this);
}

void TypedMutexBase::unlock()
{
    if (m_nesting == 1)
        OnFinalUnlock();
    if (--m_nesting == 0 && m_chained) {
        m_chained = false;
        if (auto* map = ThreadLockMap::IsInstalled() ? ThreadLockMap::GetInstance() : nullptr)
            map->Leave(this);
    }
    // Released last, since the next holder may change the nesting count and the links at once.
    m_mutex.unlock();
}

} // namespace zebmm
