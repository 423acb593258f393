/*
 * Keeps the typed mutexes a thread holds as a list linked through the mutexes themselves, with the
 * innermost as the map's value. Enter puts a mutex at the head and Leave unlinks it from any
 * position; both try the node number remembered in the mutex before they search.
 */
#include "zebmm/base/thread-lock-map.h"

#include "zebbase/platform/thread.h"

#include <mutex>

namespace zebmm {

std::int32_t ThreadLockMap::Lookup(ThreadId thread, std::int32_t hint)
{
    const auto node = Hinted(thread, hint);
    if (node != m_map.kNone)
        return node;
    // A miss without the lock isn't final: the search is repeated while inserts and erases are
    // kept out.
    const std::scoped_lock lock(m_mutex);
    return m_map.Find(thread);
}

std::int32_t ThreadLockMap::Hinted(ThreadId thread, std::int32_t hint) const
{
    // Only the thread itself inserts or erases its id, so a node that holds the id is the thread's entry.
    return hint != m_map.kNone && m_map.Key(hint) == thread ? hint : m_map.Find(thread);
}

bool ThreadLockMap::Enter(TypedMutexBase* mutex)
{
    const auto thread = zebbase::platform::CurrentThreadId();
    auto node = Hinted(thread, mutex->m_node);
    if (node == m_map.kNone) {
        const std::scoped_lock lock(m_mutex);
        node = m_map.Find(thread);
        if (node == m_map.kNone) {
            // The thread has no entry yet, so its chain ends at null here. If the insert fails,
            // the mutex stays locked but unchained.
            mutex->m_previous = nullptr;
            mutex->m_node = m_map.Insert(thread, mutex);
            return mutex->m_node != m_map.kNone;
        }
    }
    // A thread that holds A and enters B gets the chain B, A.
    mutex->m_previous = m_map.Value(node);
    mutex->m_node = node;
    m_map.Value(node) = mutex;
    return true;
}

void ThreadLockMap::Leave(TypedMutexBase* mutex)
{
    const auto thread = zebbase::platform::CurrentThreadId();
    const auto node = Lookup(thread, mutex->m_node);
    if (node == m_map.kNone)
        return;
    auto& innermost = m_map.Value(node);
    if (innermost == mutex) {
        innermost = mutex->m_previous;
    } else {
        auto* link = innermost;
        // With the chain C, B, A and B leaving, the walk stops at C and links it to A; a mutex not
        // found changes no link.
        while (link && link->m_previous != mutex)
            link = link->m_previous;
        if (link)
            link->m_previous = mutex->m_previous;
    }
    mutex->m_previous = nullptr;
}

void ThreadLockMap::AddThread(TypedMutexBase* root)
{
    const std::scoped_lock lock(m_mutex);
    m_map.Insert(zebbase::platform::CurrentThreadId(), root);
}

void ThreadLockMap::RemoveThread()
{
    const std::scoped_lock lock(m_mutex);
    m_map.Erase(zebbase::platform::CurrentThreadId());
}

TypedMutexBase* ThreadLockMap::Innermost() const
{
    const auto node = m_map.Find(zebbase::platform::CurrentThreadId());
    return node == m_map.kNone ? nullptr : m_map.Value(node);
}

} // namespace zebmm
