/*
 * Manages the record of one thread: its handle, its queue of waiting events and its two counters,
 * which sit in at most one statistics registry at a time.
 */
#include "zebmm/com/thread-info.h"

#include <string>

namespace zebmm::com {

ThreadInfo::ThreadInfo(DWORD id, Route route) : threadId(id), route(route)
{
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so a real one is
    // made; the constructor must run on the thread it describes.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
}

ThreadInfo::~ThreadInfo()
{
    if (thread)
        CloseHandle(thread);
}

std::deque<ComFunctorPtr> ThreadInfo::TakeQueue()
{
    std::deque<ComFunctorPtr> taken;
    const std::scoped_lock lock(queueMutex);
    taken.swap(queue);
    // Counted after the swap, so three taken events add -3.
    waitingEvents.Add(-static_cast<std::int32_t>(taken.size()));
    return taken;
}

void ThreadInfo::RegisterStatistics(zebmm::StatisticsRegistry* registry)
{
    // Passing null also takes the counters out of their present registry.
    if (statistics && statistics != registry)
        UnregisterStatistics();
    if (statistics || !registry)
        return;
    const std::string prefix = "core.com.thread" + std::to_string(threadId);
    registry->Register(prefix + ".eventQueueEntries", &waitingEvents);
    registry->Register(prefix + ".comObjectsEntries", &activeObjects);
    statistics = registry;
}

void ThreadInfo::UnregisterStatistics()
{
    if (!statistics)
        return;
    statistics->Unregister(&waitingEvents);
    statistics->Unregister(&activeObjects);
    statistics = nullptr;
}

} // namespace zebmm::com
