/*
 * Checks that a recursive mutex knows its owning thread and how often that thread has locked it.
 * Other threads must find it taken until the last level is released.
 */
#include "zebbase/thread/recursive-mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace zebbase {
namespace {

// Asks from a new thread, where `HasLock` must be false whoever owns the mutex. A successful
// attempt is undone, so the question leaves the mutex as it was.
bool TakenElsewhere(RecursiveMutex& mutex)
{
    return std::async(std::launch::async,
                      [&mutex] {
                          if (mutex.HasLock())
                              return false;
                          if (!mutex.try_lock())
                              return true;
                          mutex.unlock();
                          return false;
                      })
        .get();
}

TEST(RecursiveMutex, KnowsItsOwnerAndItsDepth)
{
    RecursiveMutex mutex;
    EXPECT_FALSE(mutex.HasLock());
    EXPECT_FALSE(TakenElsewhere(mutex));
    {
        const std::scoped_lock outer(mutex);
        ASSERT_TRUE(mutex.try_lock());
        EXPECT_EQ(mutex.GetDepth(), 2u);
        mutex.unlock();
        EXPECT_TRUE(mutex.HasLock()) << "one level of two leaves it held";
        EXPECT_EQ(mutex.GetDepth(), 1u);
        EXPECT_TRUE(TakenElsewhere(mutex));
    }
    EXPECT_FALSE(mutex.HasLock());
    EXPECT_FALSE(TakenElsewhere(mutex));
}

} // namespace
} // namespace zebbase
