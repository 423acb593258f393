/*
 * Checks mutual exclusion, shared access, timed waits and counting on the library's locks, with
 * real threads. The short timeouts are for waits expected to fail, while waits expected to succeed
 * have a long limit or none.
 */
#include "zebbase/thread/condition-variable.h"
#include "zebbase/thread/event.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/semaphore.h"
#include "zebbase/thread/shared-mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace zebbase {
namespace {

using namespace std::chrono_literals;

// Makes the attempt on another thread, since the calling one already holds the lock, and waits for
// its answer. A raw `try_lock` passed here is expected to fail: had it succeeded, nobody would
// unlock.
bool TryElsewhere(auto&& attempt)
{
    return std::async(std::launch::async, attempt).get();
}

TEST(Mutex, ExcludesEveryOtherThread)
{
    Mutex mutex;
    SharedMutex shared;
    int64_t counter = 0; // a torn update would lose counts
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20'000; ++i) {
                // Locking two at once goes through the standard deadlock avoidance, which needs
                // `try_lock` on both types.
                const std::scoped_lock both(mutex, shared);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80'000);

    const std::scoped_lock held(mutex);
    EXPECT_FALSE(TryElsewhere([&] { return mutex.try_lock(); }));
}

TEST(SharedMutex, ReadersShareAndAWriterIsAlone)
{
    SharedMutex mutex;
    {
        const std::shared_lock reader(mutex);
        EXPECT_TRUE(TryElsewhere([&] {
            // Unlike the raw attempts, this one succeeds, so a guard gives the shared lock back
            // before the thread ends.
            const std::shared_lock second(mutex, std::try_to_lock);
            return second.owns_lock();
        }));
        EXPECT_FALSE(TryElsewhere([&] { return mutex.try_lock(); }));
    }
    const std::unique_lock writer(mutex);
    EXPECT_FALSE(TryElsewhere([&] { return mutex.try_lock_shared(); }));
    EXPECT_FALSE(TryElsewhere([&] { return mutex.try_lock(); }));
}

TEST(ConditionVariable, WakesAWaiterAndTimesOutWithoutOne)
{
    Mutex mutex;
    ConditionVariable changed;
    bool ready = false;
    std::unique_lock lock(mutex);
    EXPECT_FALSE(changed.WaitFor(lock, 20ms, [&] { return ready; }));

    // The test holds the mutex until `WaitFor` releases it, so the setter cannot change `ready` or
    // notify before the wait has begun.
    std::thread setter([&] {
        const std::scoped_lock inner(mutex);
        ready = true;
        changed.NotifyOne();
    });
    EXPECT_TRUE(changed.WaitFor(lock, 60s, [&] { return ready; }));
    lock.unlock();
    setter.join();
}

TEST(Event, LetsOneWaitThroughForEachSet)
{
    Event event;
    EXPECT_FALSE(event.WaitFor(10ms));
    event.Set();
    // Sets do not add up: the second finds the event already set, and one wait uses up both.
    event.Set();
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_FALSE(event.WaitFor(10ms)) << "the first wait cleared it";
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.WaitFor(10ms));

    std::thread setter([&] { event.Set(); });
    // Works whichever comes first, as a set made before the wait is remembered.
    event.Wait();
    setter.join();
}

TEST(Semaphore, HandsOverEachCountOnce)
{
    Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.TryAcquire());
    EXPECT_FALSE(semaphore.TryAcquire());
    EXPECT_FALSE(semaphore.AcquireFor(10ms));

    std::atomic<int> taken{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 3; ++t)
        takers.emplace_back([&] {
            semaphore.Acquire();
            ++taken;
        });
    // The release may come before or after the takers block; the three counts serve exactly three
    // of them either way.
    semaphore.Release(3);
    for (auto& taker : takers)
        taker.join();
    EXPECT_EQ(taken, 3);
    EXPECT_FALSE(semaphore.TryAcquire());
}

} // namespace
} // namespace zebbase
