// The locks of the DLL wait without kernel objects: a lock that the host's process keeps for months and that threads
// meet on once in a while must not leave a handle behind, as a mutex whose wait event is made at its first contention
// does.

#include "zebbase/thread/event.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/thread/semaphore.h"
#include "zebbase/thread/shared-mutex.h"

#include "support/own-process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace zebbase {
namespace {

// Holds the lock long enough that the other threads, which take the same locks in another order, run into it.
void Hold()
{
    std::atomic<int> spin{0};
    while (spin.fetch_add(1, std::memory_order_relaxed) < 2'000) {
    }
}

// Runs the body on four threads at once, and counts the process's handles once they have all started and again
// before they end, with every lock still alive.
template <class Body>
DWORD HandlesGrownBy(Body body)
{
    constexpr int threadCount = 4;
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::atomic<bool> counted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            ++started;
            while (!go)
                std::this_thread::yield();
            body(t);
            ++done;
            while (!counted)
                std::this_thread::yield();
        });
    while (started < threadCount)
        std::this_thread::yield();
    const DWORD before = test::OpenHandles();
    go = true;
    while (done < threadCount)
        std::this_thread::yield();
    const DWORD after = test::OpenHandles();
    counted = true;
    for (auto& thread : threads)
        thread.join();
    return after > before ? after - before : 0;
}

TEST(LockHandles, ContendedLocksMakeNone)
{
    constexpr int lockCount = 16;
    std::array<Mutex, lockCount> mutexes;
    std::array<RecursiveMutex, lockCount> recursive;
    std::array<SharedMutex, lockCount> shared;
    const auto grown = HandlesGrownBy([&](int thread) {
        for (int round = 0; round < 300; ++round)
            for (int i = 0; i < lockCount; ++i) {
                const int at = (i * (thread + 1)) % lockCount;
                {
                    const std::scoped_lock lock(mutexes[at], recursive[at]);
                    Hold();
                }
                if (thread % 2 == 0) {
                    const std::shared_lock reader(shared[at]);
                    Hold();
                } else {
                    const std::unique_lock writer(shared[at]);
                    Hold();
                }
            }
    });
    EXPECT_EQ(grown, 0u);
}

TEST(LockHandles, WaitingOnEventsAndSemaphoresMakesNone)
{
    constexpr int pairCount = 2;
    std::array<Event, pairCount * 2> events;
    std::array<Semaphore, pairCount * 2> semaphores;
    // Threads 0 and 1 play one pair, 2 and 3 the other: each waits for its partner's set, then sets its own.
    const auto grown = HandlesGrownBy([&](int thread) {
        const int pair = thread / 2;
        const bool first = thread % 2 == 0;
        auto& mine = events[pair * 2 + (first ? 0 : 1)];
        auto& theirs = events[pair * 2 + (first ? 1 : 0)];
        auto& myCount = semaphores[pair * 2 + (first ? 0 : 1)];
        auto& theirCount = semaphores[pair * 2 + (first ? 1 : 0)];
        for (int round = 0; round < 200; ++round) {
            if (first) {
                theirs.Set();
                mine.Wait();
                theirCount.Release();
                myCount.Acquire();
            } else {
                mine.Wait();
                theirs.Set();
                myCount.Acquire();
                theirCount.Release();
            }
        }
    });
    EXPECT_EQ(grown, 0u);
}

} // namespace
} // namespace zebbase
