/*
 * Suspends a busy thread twice and resumes it twice; each call returns the count before it. Both
 * resumes must precede `Stop`, as a suspended body cannot see the request.
 */
#include "zebbase/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zebbase {
namespace {

class Spinner : public Thread {
protected:
    void Run() override
    {
        SignalStarted();
        while (!IsStopRequested()) {
        }
    }
};

TEST(Thread, SuspendsAndResumesWithTheSystemsCounts)
{
    Spinner thread;
    thread.Start();
    EXPECT_EQ(thread.Suspend(), 0u);
    EXPECT_EQ(thread.Suspend(), 1u);
    EXPECT_EQ(thread.Resume(), 2u);
    EXPECT_EQ(thread.Resume(), 1u);
    thread.Stop();
}

} // namespace
} // namespace zebbase
