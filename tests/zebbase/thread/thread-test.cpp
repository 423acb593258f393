/*
 * Runs small `Thread` subclasses to check starting, stopping, restarting, hooks and priorities.
 * `Start` returns once the body has called `SignalStarted` or has ended, so what a body stores
 * before that signal can be read right after `Start`. `RequestStop` wakes the body through the
 * virtual `SignalStop`, and `Join` waits for its end. Hooks and the assertion handler are
 * process-wide, so the tests that set them also stop or restore them.
 */
#include "zebbase/thread/thread.h"

#include "zebbase/log/assert.h"
#include "zebbase/platform/thread.h"
#include "zebbase/thread/thread-hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zebbase {
namespace {

using namespace std::chrono_literals;

// A body that waits on the stop event, as the COM layer's event thread does, and notes what happens to it.
class Worker : public Thread {
public:
    std::atomic<int> runs{0};
    std::atomic<int> wakeUps{0};
    std::atomic<bool> sawStopRequested{false};
    std::atomic<uint32_t> threadId{0};

protected:
    void Run() override
    {
        ++runs;
        // Noted before the signal, so a stop request left over from an earlier run would show up
        // in the test.
        sawStopRequested = IsStopRequested();
        threadId = platform::CurrentThreadId();
        SignalStarted();
        // The timeout makes the loop look at the flag again at least about once a second, even
        // without a wake-up.
        while (!IsStopRequested())
            StopEvent().WaitFor(1000ms);
    }
    // Counts the call and then passes it on, so that the base class still does its own part of the
    // wake-up.
    void SignalStop() override
    {
        ++wakeUps;
        Thread::SignalStop();
    }
};

TEST(Thread, StartsStopsAndStartsAgainWithTheStopFlagsCleared)
{
    Worker worker;
    worker.Join();
    worker.RequestStop();
    EXPECT_EQ(worker.wakeUps, 0) << "neither does anything before a start";

    worker.Start();
    worker.Start();
    EXPECT_EQ(worker.runs, 1) << "a second Start while started does nothing";
    EXPECT_FALSE(worker.sawStopRequested);
    EXPECT_NE(worker.threadId.load(), platform::CurrentThreadId());
    worker.RequestStop();
    worker.RequestStop();
    EXPECT_EQ(worker.wakeUps, 1) << "the body is woken once per start";
    worker.Join();
    worker.Join();

    // A thread object can be started again after a join, and must not inherit the earlier stop
    // request.
    worker.Start();
    EXPECT_EQ(worker.runs, 2);
    EXPECT_FALSE(worker.sawStopRequested);
    EXPECT_FALSE(worker.IsStopRequested());
    worker.Stop();
    // One wake-up for each of the two starts.
    EXPECT_EQ(worker.wakeUps, 2);
}

// Each run signals and returns when asked to stop, after which the procedure signals as well. The second run signals
// only after a while: Start must wait for it, not return on what the first run left behind. The third never signals.
class LateStarter : public Thread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> ready{false};

protected:
    void Run() override
    {
        const int run = ++runs;
        if (run == 3)
            return;
        if (run == 2)
            std::this_thread::sleep_for(20ms);
        // True for the second run alone, and stored before the signal. If `Start` returned on the
        // first run's signal, the test would still read false during the 20 ms sleep.
        ready = run == 2;
        SignalStarted();
        while (!IsStopRequested())
            std::this_thread::sleep_for(1ms);
    }
};

TEST(Thread, StartWaitsForTheBodyOfEachRun)
{
    LateStarter thread;
    thread.Start();
    thread.Stop();
    thread.Start();
    EXPECT_TRUE(thread.ready) << "Start returned before the second body had started";
    thread.Stop();
    thread.Start();
    EXPECT_EQ(thread.runs, 3) << "a body that never signals still lets Start return";
    // No stop request is needed, as the third body returns by itself.
    thread.Join();
}

// The hooks run on the new thread, around the body, while the holder is installed.
class Noter : public Thread {
public:
    static inline std::mutex mutex;
    static inline std::vector<std::string> notes;
    static void Note(const std::string& note)
    {
        const std::scoped_lock lock(mutex);
        // Tells whether the note was made on the test's own thread, so a hook run by the caller of
        // `Start` would appear as "here".
        notes.push_back(note + (platform::CurrentThreadId() == s_owner ? " here" : " there"));
    }
    static inline uint32_t s_owner = 0;

protected:
    void Run() override
    {
        Note("body");
        SignalStarted();
    }
};

TEST(Thread, RunsTheThreadHooksAroundTheBody)
{
    // Set before any thread starts, so the notes can read it without the lock.
    Noter::s_owner = platform::CurrentThreadId();
    Noter thread;
    thread.Start();
    thread.Join();
    ThreadHooks::Start();
    ThreadHooks::SetThreadStartHook([] { Noter::Note("start"); });
    ThreadHooks::SetThreadExitHook([] { Noter::Note("exit"); });
    thread.Start();
    thread.Join();
    ThreadHooks::Stop();
    // With the holder stopped, setting a hook has no effect on the next run.
    ThreadHooks::SetThreadStartHook([] { Noter::Note("not installed"); });
    thread.Start();
    thread.Join();
    // The first and last bodies run without hooks; the run between them has its body enclosed by
    // both. Each `Join` comes before the next start, which fixes the order.
    const std::vector<std::string> expected = {"body there", "start there", "body there", "exit there", "body there"};
    EXPECT_EQ(Noter::notes, expected);
}

TEST(Thread, ConvertsPrioritiesToTheSystemsScale)
{
    const struct {
        ThreadPriority priority;
        int32_t system;
    } cases[] = {
        {ThreadPriority::Lowest, -2},       {ThreadPriority::BelowNormal, -1}, {ThreadPriority::Normal, 0},
        {ThreadPriority::AboveNormal, 1},   {ThreadPriority::Highest, 2},      {ThreadPriority::Unchanged, 0x7FFFFFFF},
        {ThreadPriority::TimeCritical, 15}, {ThreadPriority::Idle, -15},
    };
    for (const auto& [priority, system] : cases)
        EXPECT_EQ(ConvertThreadPriority(priority), system) << static_cast<int>(priority);

    // Static, because a lambda used as a plain function pointer cannot capture locals.
    static std::string expression, function;
    const auto previous = SetAssertionHandler([](const char* text, const char* in, const char*, uint32_t) {
        expression = text;
        function = in;
    });
    ConvertThreadPriority(static_cast<ThreadPriority>(8));
    SetAssertionHandler(previous);
    EXPECT_EQ(expression, "\"Unknown thread priority\"");
    // Searches for a part because the text holds more than the name, such as the parameter list.
    EXPECT_NE(function.find("zebbase::ConvertThreadPriority("), std::string::npos) << function;
}

// A thread whose priority the system refuses still runs its body.
TEST(Thread, RunsWithAPriorityThatTheSystemRefuses)
{
    Worker worker;
    worker.SetPriority(ThreadPriority::Unchanged);
    worker.Start();
    EXPECT_EQ(worker.runs, 1);
    worker.Stop();
}

} // namespace
} // namespace zebbase
