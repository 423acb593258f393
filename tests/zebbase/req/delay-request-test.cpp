#include "runtime-fixture.h"
#include "support/own-process.h"

#include "zebbase/req/delay-request.h"
#include "zebbase/req/start-request.h"

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using zebbase::DelayStep;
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

// True once the request has ended, false when it has not within the time given.
bool EndsWithin(const Outcome& outcome, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outcome.calls == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return outcome.calls > 0;
}

// A flag that one thread sets and others wait for, each wait bounded so that a failing test still ends.
class Signal {
public:
    void Set()
    {
        const std::scoped_lock lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Installs a delay hook for one test and puts the previous one back after it.
class ScopedDelayHook {
public:
    explicit ScopedDelayHook(zebbase::DelayTestHook hook) : m_previous(zebbase::SetDelayTestHook(hook)) {}
    ~ScopedDelayHook() { zebbase::SetDelayTestHook(m_previous); }
    ScopedDelayHook(const ScopedDelayHook&) = delete;
    ScopedDelayHook& operator=(const ScopedDelayHook&) = delete;

private:
    zebbase::DelayTestHook m_previous;
};

// A timer callback held after it began and before it takes the delay's lock, until the test lets it go.
struct HeldFiring {
    const zebbase::IRequest* request = nullptr;
    Signal began;
    Signal release;
};

HeldFiring* g_heldFiring = nullptr;

void HoldFiring(zebbase::DelayRequest& request, DelayStep step)
{
    if (step != DelayStep::Firing || static_cast<zebbase::IRequest*>(&request) != g_heldFiring->request)
        return;
    g_heldFiring->began.Set();
    g_heldFiring->release.WaitFor(30s);
}

// A Cancel from another thread after Start has made the delay Running and before DoStart takes the timer lock.
void CancelOnStarting(zebbase::DelayRequest& request, DelayStep step)
{
    if (step == DelayStep::Starting)
        std::thread([&request] { request.Cancel(); }).join();
}

} // namespace

TEST_F(Pool, ShutdownReturnsOnlyOnceEveryThreadOfThePoolHasEnded)
{
    // A process that exits while the pool's threads are still ending may crash, also when some never ran anything.
    // The threads of the first start, each held until all have come so that every one of them is named:
    std::mutex mutex;
    std::set<DWORD> first;
    for (unsigned i = 0; i < zebbase::ThreadPool::ThreadCount; ++i)
        zebbase::AsyncWorkHandler::Post([&] {
            {
                const std::scoped_lock lock(mutex);
                first.insert(GetCurrentThreadId());
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < until) {
                {
                    const std::scoped_lock lock(mutex);
                    if (first.size() >= zebbase::ThreadPool::ThreadCount)
                        break;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    StopRuntime();
    EXPECT_EQ(first.size(), zebbase::ThreadPool::ThreadCount);
    const auto afterFirst = Threads();
    for (const auto id : first)
        EXPECT_FALSE(afterFirst.contains(id)) << "thread " << id << " outlived the first shutdown";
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

TEST_F(Pool, CancelReturnsWhileTheTimersCallbackHasBegunAndHoldsNoLockYet)
{
    // The canceller holds the lock that the completion callback takes, as owners of delays do. A Cancel that waited
    // for the held callback would not return until the watchdog lets the callback go.
    HeldFiring held;
    g_heldFiring = &held;
    const ScopedDelayHook hook(&HoldFiring);
    std::mutex callbackLock;
    Outcome outcome;
    auto request = zebbase::ReqDelay(Time::FromMilliseconds(0));
    held.request = request.get();
    request->Start([&](const std::shared_ptr<zebbase::IRequest>& r) {
        const std::scoped_lock lock(callbackLock);
        Record(outcome)(r);
    });
    ASSERT_TRUE(held.began.WaitFor(10s)) << "the timer's callback did not begin";

    Signal returned;
    std::atomic<bool> blocked{false};
    std::thread watchdog([&] {
        if (returned.WaitFor(5s))
            return;
        blocked = true;
        held.release.Set();
        if (returned.WaitFor(10s))
            return;
        std::fprintf(stderr, "Cancel still blocks after the timer's callback was let go: a deadlock\n");
        std::fflush(stderr);
        std::_Exit(1);
    });
    {
        const std::scoped_lock lock(callbackLock);
        request->Cancel();
    }
    returned.Set();
    held.release.Set();
    watchdog.join();
    EXPECT_FALSE(blocked) << "Cancel waited for the timer's callback";

    // The firing had not reached the delay's lock when Cancel took the timer, so it is dropped.
    ASSERT_TRUE(EndsWithin(outcome, 10s));
    EXPECT_EQ(outcome.status, Status::Cancelled);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(Pool, ACancelBeforeDoStartTakesTheTimerLockEndsTheDelayCancelled)
{
    // Cancel finds no timer to stop there, so DoStart must see the Cancelling status and arm none.
    const ScopedDelayHook hook(&CancelOnStarting);
    const struct {
        const char* name;
        Time delay;
    } cases[] = {{"due at once", Time::FromMilliseconds(0)}, {"infinite", Time::PlusInfinity()}};
    for (const auto& [name, delay] : cases) {
        Outcome outcome;
        auto request = zebbase::ReqDelay(delay);
        request->Start(Record(outcome));
        ASSERT_TRUE(EndsWithin(outcome, 10s)) << name;
        EXPECT_EQ(outcome.status, Status::Cancelled) << name;
        EXPECT_EQ(outcome.calls, 1) << name;
        EXPECT_NE(outcome.thread, GetCurrentThreadId()) << name;
    }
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
            handlesAfterWarmUp = test::OpenHandles();
    }
    EXPECT_LE(test::OpenHandles(), handlesAfterWarmUp + 4);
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

// A host that uses Winsock itself keeps it started across the proxy's start-ups and shut-downs, so what a start-up
// opens and does not close stays open: the runtime's own Winsock start-up must leave nothing behind.
TEST_F(Pool, StartUpsAndShutdownsInAProcessThatKeepsWinsockStartedLeaveNoHandleOpen)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    DWORD handlesAfterWarmUp = 0;
    for (int round = 0; round < 20; ++round) {
        StopRuntime();
        // Counted while stopped, when no thread of the pool holds a handle.
        if (round == 2)
            handlesAfterWarmUp = test::OpenHandles();
        RestartRuntime();
    }
    StopRuntime();
    EXPECT_LE(test::OpenHandles(), handlesAfterWarmUp + 4);
    WSACleanup();
}
