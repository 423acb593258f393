#include "runtime-fixture.h"

#include "zebbase/req/delay-request.h"
#include "zebbase/req/start-request.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using zebbase::Status;
using zebbase::Time;

namespace {

class Pool : public test::RuntimeTest {};

struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<Status> status{Status::Initialized};
    std::atomic<DWORD> thread{0};
};

zebbase::RequestCallback Record(Outcome& outcome)
{
    return [&outcome](const std::shared_ptr<zebbase::IRequest>& request) {
        outcome.status = request->GetStatus();
        outcome.thread = GetCurrentThreadId();
        ++outcome.calls;
    };
}

// The ids of this process's threads.
std::set<DWORD> Threads()
{
    std::set<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

} // namespace

TEST_F(Pool, ShutdownReturnsOnlyOnceEveryThreadOfThePoolHasEnded)
{
    // A process that exits while the pool's threads are still ending may crash, also when some never ran anything.
    StopRuntime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = Threads();
    for (int round = 0; round < 10; ++round) {
        RestartRuntime();
        if (round % 2)
            zebbase::AsyncWorkHandler::Post([] {});
        StopRuntime();
        const auto after = Threads();
        for (const auto id : after)
            EXPECT_TRUE(before.contains(id)) << "thread " << id << " outlived the shutdown of round " << round;
    }
}

TEST_F(Pool, RunsPostedWorkBeforeTheBalancingShutdownReturns)
{
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i)
        zebbase::AsyncWorkHandler::Post([&] { ++ran; });
    // A second start only counts, and so does its shutdown.
    zebbase::AsyncRuntime::Startup();
    zebbase::AsyncRuntime::Shutdown();
    EXPECT_TRUE(zebbase::ThreadPool::IsRunning());
    zebbase::AsyncWorkHandler::Post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++ran;
    });
    StopRuntime();
    EXPECT_EQ(ran, 101);
    EXPECT_FALSE(zebbase::ThreadPool::IsRunning());
}

TEST_F(Pool, NeverRunsPostedWorkOnThePostingThread)
{
    const DWORD me = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<DWORD> nestedRanOn{0};
    std::atomic<DWORD> nestedPoster{0};
    zebbase::AsyncWorkHandler::Post([&] {
        ranOn = GetCurrentThreadId();
        nestedPoster = GetCurrentThreadId();
        zebbase::AsyncWorkHandler::Post([&] { nestedRanOn = GetCurrentThreadId(); });
        // Not inside this call: the nested item waits for another thread, which is kept busy here for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    StopRuntime();
    EXPECT_NE(ranOn, 0u);
    EXPECT_NE(ranOn, me);
    EXPECT_NE(nestedRanOn, 0u);
    EXPECT_NE(nestedRanOn, nestedPoster);
}

TEST_F(Pool, DelaysSucceedOnAPoolThreadNeverInsideStart)
{
    const Time delays[] = {Time::FromMilliseconds(0), Time::FromMilliseconds(-5), Time::FromMilliseconds(30),
                           Time::MinusInfinity()};
    for (const auto& delay : delays) {
        Outcome outcome;
        auto request = zebbase::ReqDelay(delay);
        request->Start(Record(outcome));
        // A delay due at once may end on a pool thread before Start returns; the thread it ended on shows where.
        request->Wait();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, Status::Succeeded);
        EXPECT_NE(outcome.thread, GetCurrentThreadId());
    }
}

TEST_F(Pool, ADroppedDelayStillEndsAndIsFreed)
{
    Outcome outcome;
    std::weak_ptr<zebbase::IRequest> weak;
    {
        auto request = zebbase::ReqDelay(Time::FromMilliseconds(10));
        weak = request;
        request->Start(Record(outcome));
    }
    for (int i = 0; i < 2000 && outcome.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(outcome.status, Status::Succeeded);
    for (int i = 0; i < 1000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

TEST_F(Pool, CancelEndsADelayCancelledOnAPoolThread)
{
    const Time delays[] = {Time::FromMilliseconds(10'000), Time::PlusInfinity(), Time::Undefined()};
    for (const auto& delay : delays) {
        Outcome outcome;
        auto request = zebbase::ReqDelay(delay);
        request->Start(Record(outcome));
        request->Cancel();
        request->Cancel();
        request->Wait();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, Status::Cancelled);
        EXPECT_NE(outcome.thread, GetCurrentThreadId());
    }
}

TEST_F(Pool, DelaysCancelledAroundTheirFiringByAThreadHoldingTheirCallbacksLockEndOnce)
{
    // Cancelling never waits for the timer's callback, so holding the lock that the callback takes is safe.
    std::mutex lock;
    std::atomic<int> ended{0};
    std::atomic<int> succeeded{0};
    constexpr int count = 400;
    std::vector<std::shared_ptr<zebbase::IRequest>> delays;
    for (int i = 0; i < count; ++i) {
        // Most fire around their Cancel; every 50th is sure to be cancelled before it fires.
        auto request = zebbase::ReqDelay(Time::FromMilliseconds(i % 50 == 49 ? 60'000 : 2 + i % 5));
        request->Start([&](const std::shared_ptr<zebbase::IRequest>& r) {
            const std::scoped_lock held(lock);
            succeeded += r->GetStatus() == Status::Succeeded;
            ++ended;
        });
        delays.push_back(request);
    }
    // However slowly this thread runs, some delay has fired before the first Cancel.
    while (ended == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < count; ++i) {
        if (i % 7 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::scoped_lock held(lock);
        delays[i]->Cancel();
    }
    for (const auto& request : delays)
        request->Wait();
    EXPECT_EQ(ended, count);
    for (const auto& request : delays)
        EXPECT_TRUE(request->GetStatus() == Status::Succeeded || request->GetStatus() == Status::Cancelled);
    // Both outcomes occur; what matters is that each request ended once.
    EXPECT_GT(succeeded, 0);
    EXPECT_LT(succeeded, count);
}

TEST_F(Pool, ShutdownDisarmsDelaysAndALaterCancelStillEndsThem)
{
    DWORD handlesAfterWarmUp = 0;
    for (int round = 0; round < 20; ++round) {
        if (round > 0)
            RestartRuntime();
        Outcome outcome;
        auto request = zebbase::ReqDelay(Time::FromMilliseconds(60'000));
        request->Start(Record(outcome));
        StopRuntime();
        EXPECT_EQ(request->GetStatus(), Status::Running);
        // After the shutdown a new delay arms nothing, and Cancel ends both on the process's default pool.
        Outcome late;
        auto refused = zebbase::ReqDelay(Time::FromMilliseconds(1));
        refused->Start(Record(late));
        request->Cancel();
        refused->Cancel();
        request->Wait();
        refused->Wait();
        EXPECT_EQ(outcome.status, Status::Cancelled);
        EXPECT_EQ(late.status, Status::Cancelled);
        if (round == 2)
            GetProcessHandleCount(GetCurrentProcess(), &handlesAfterWarmUp);
    }
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    EXPECT_LE(handles, handlesAfterWarmUp + 4);
}

TEST_F(Pool, ACancelRacingTheStartIsNeitherLostNorEarly)
{
    // The cancel comes from another thread while Start arms the timer; each delay still ends once, Cancelled.
    constexpr int count = 200;
    std::vector<std::shared_ptr<zebbase::IRequest>> delays;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < count; ++i) {
        delays.push_back(zebbase::ReqDelay(Time::FromMilliseconds(60'000)));
        outcomes.push_back(std::make_unique<Outcome>());
    }
    std::thread canceller([&] {
        // A Cancel before Start would do nothing; this one comes as soon as Start has made the delay Running.
        for (int i = 0; i < count; ++i) {
            while (delays[i]->GetStatus() == Status::Initialized)
                std::this_thread::yield();
            delays[i]->Cancel();
        }
    });
    for (int i = 0; i < count; ++i)
        delays[i]->Start(Record(*outcomes[i]));
    canceller.join();
    for (int i = 0; i < count; ++i) {
        delays[i]->Wait();
        EXPECT_EQ(outcomes[i]->calls, 1);
        EXPECT_EQ(outcomes[i]->status, Status::Cancelled);
    }
}
