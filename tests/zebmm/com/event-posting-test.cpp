// Events and timers delivered to the thread that owns an object, in real apartments, and the misuse they survive.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>

#include "apartments.h"
#include "comkit/connection-point.h"
#include "comkit/module.h"
#include "zebmm/com/device-info.h"

namespace {

using test::Probe;
using test::StaThread;
using namespace std::chrono_literals;

// A sink of property changes that counts its calls; m_onChanged runs in each.
class Sink : public comkit::FreeThreadedObject<Sink, IPropertyNotifySink> {
public:
    HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override
    {
        ++m_calls;
        if (m_onChanged)
            m_onChanged();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return S_OK; }

    std::atomic<int> m_calls{0};
    std::function<void()> m_onChanged; // set before the first call
};

// An object whose events call the sinks advised on it, on its own thread, as the device proxy's objects do.
class Source : public comkit::FreeThreadedObject<Source, IPersist, comkit::ConnectionPointContainer<Source>> {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_changes : nullptr; }

    void FireChanged(DISPID id)
    {
        auto& manager = *zebmm::com::ComHelperManager::Current();
        manager.Post(zebmm::com::MakeEvent(this,
                                           [id](Source& source) {
                                               source.m_changes.Fire(
                                                   [id](IPropertyNotifySink* sink) { return sink->OnChanged(id); });
                                           }),
                     m_helper.Thread());
    }

private:
    comkit::ConnectionPoint<IPropertyNotifySink> m_changes{*this, IID_IPropertyNotifySink};
    zebmm::com::ComHelper<Source> m_helper{this};
};

class EventPosting : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_manager.Start();
    }
    void TearDown() override
    {
        m_manager.Stop();
        EXPECT_EQ(Report(), "There are 0 COM objects still alive in 0 threads!\r\n\r\n");
        EXPECT_EQ(comkit::Module::Objects(), 0);
        CoUninitialize();
    }
    std::string Report()
    {
        zebbase::CharStream<char> stream;
        m_manager.GetAliveObjectsReport(&stream);
        return stream.str();
    }

    // Makes a probe on the STA thread; the caller releases it there.
    static comkit::Ptr<Probe> MakeOn(StaThread& sta)
    {
        comkit::Ptr<Probe> probe;
        sta.Run([&] { probe = comkit::Make<Probe>(); });
        return probe;
    }
    static void ReleaseOn(StaThread& sta, comkit::Ptr<Probe>& probe)
    {
        sta.Run([&] { probe.Reset(); });
    }
    // Waits until the MTA event thread runs an event posted now: a timer callback that was under way when its timer
    // was unregistered has ended by then, since each pass runs the due timers before the events.
    static void WaitForTheEventThread(Probe& probe)
    {
        std::atomic<bool> ran{false};
        probe.Post([&](Probe&) { ran = true; });
        ASSERT_TRUE(test::PumpUntil([&] { return ran.load(); }));
    }

    // Posts count events from each of four threads; value = poster * 1000 + sequence.
    static void PostFromThreads(Probe& probe, int count)
    {
        std::vector<std::thread> posters;
        for (int poster = 0; poster < 4; ++poster) {
            posters.emplace_back([&, poster] {
                for (int n = 0; n < count; ++n)
                    probe.Fire(poster * 1000 + n);
            });
        }
        for (auto& poster : posters)
            poster.join();
    }
    static void ExpectOnceInOrderOn(const std::vector<test::Record>& records, int count, DWORD thread)
    {
        ASSERT_EQ(records.size(), 4u * count);
        std::map<int, int> next;
        for (const auto& record : records) {
            EXPECT_EQ(record.thread, thread);
            EXPECT_EQ(record.value % 1000, next[record.value / 1000]++) << record.value;
        }
    }

    zebmm::com::ComHelperManager m_manager;
};

TEST_F(EventPosting, EventsFromSeveralThreadsArriveOnceAndInOrderOnTheStaThread)
{
    StaThread sta;
    auto probe = MakeOn(sta);
    PostFromThreads(*probe, 50);
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 200; }));
    ExpectOnceInOrderOn(probe->Records(), 50, sta.Id());
    ReleaseOn(sta, probe);
}

TEST_F(EventPosting, ObjectsOfOneThreadShareItsRecordAndWindowUntilTheLastGoes)
{
    StaThread sta;
    auto first = MakeOn(sta);
    auto second = MakeOn(sta);
    EXPECT_EQ(first->Thread(), second->Thread());
    first.Reset(); // released on another thread than its own: found and removed all the same
    second->Fire(1);
    ASSERT_TRUE(test::PumpUntil([&] { return second->Count() == 1; }));
    ReleaseOn(sta, second);
    auto third = MakeOn(sta); // a fresh record and window
    third->Fire(2);
    ASSERT_TRUE(test::PumpUntil([&] { return third->Count() == 1; }));
    ReleaseOn(sta, third);
}

TEST_F(EventPosting, EventsOfAnMtaObjectArriveOnceAndInOrderOnTheEventThread)
{
    auto probe = comkit::Make<Probe>();
    PostFromThreads(*probe, 50);
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 200; }));
    const DWORD handler = probe->Records().front().thread;
    EXPECT_NE(handler, GetCurrentThreadId());
    ExpectOnceInOrderOn(probe->Records(), 50, handler);
}

TEST_F(EventPosting, AnEventPostedByTheOwnerRunsFromItsMessageLoopNotInsidePost)
{
    StaThread sta;
    auto probe = MakeOn(sta);
    std::size_t seenInsidePost = 99;
    sta.Run([&] {
        probe->Fire(1);
        seenInsidePost = probe->Count();
    });
    EXPECT_EQ(seenInsidePost, 0u);
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 1; }));
    ReleaseOn(sta, probe);
}

TEST_F(EventPosting, SlowEventsLetOtherMessagesThroughAfterTheirBudget)
{
    // Each event takes 60 ms. The owner thread posts them, and then a task, so that its queue holds one wake-up and
    // then the task. The drain begins after that, and stops after the first event that ends past its 100 ms: what it
    // ran shows in the task. Times are on the clock that the drain reads, so that a loaded machine, which only makes
    // everything later, can't fail this.
    StaThread sta;
    auto probe = MakeOn(sta);
    std::vector<zebbase::Time> started(5), ended(5); // on the STA thread, read after it has run its last task
    zebbase::Time posted, taskTime;
    std::size_t seenByTask = 99;
    sta.Run([&] {
        for (int n = 0; n < 5; ++n) {
            probe->Fire(n, [&, n] {
                started[n] = zebbase::Time::Now();
                Sleep(60);
                ended[n] = zebbase::Time::Now();
            });
        }
        sta.Post([&] {
            seenByTask = probe->Count();
            taskTime = zebbase::Time::Now();
        });
        posted = zebbase::Time::Now();
    });
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 5; }));
    sta.Run([] {});
    const auto milliseconds = [](zebbase::Time later, zebbase::Time earlier) {
        return (later - earlier).ticks / zebbase::Time::TicksPerMillisecond;
    };
    ASSERT_GE(seenByTask, 1u);
    EXPECT_LT(seenByTask, 5u) << "the task waited for every event";
    EXPECT_GT(milliseconds(taskTime, posted), 100) << "the drain stopped within its budget";
    for (std::size_t n = 0; n + 1 < seenByTask; ++n)
        EXPECT_LE(milliseconds(ended[n], started[0]), 100) << "the drain went on past its budget, after event " << n;
    for (const auto& record : probe->Records())
        EXPECT_EQ(record.thread, sta.Id());
    ReleaseOn(sta, probe);
}

TEST_F(EventPosting, AnObjectOnAThreadWithoutARouteWorksButGetsNoEvents)
{
    // A thread of no apartment, in a process whose multithreaded apartment is held by this test's thread: the implicit
    // MTA. After the test's thread leaves it, a new thread without COM has no apartment at all.
    CoUninitialize();
    std::atomic<bool> routed{true};
    std::thread([&] {
        auto probe = comkit::Make<Probe>();
        routed = probe->Thread()->route != zebmm::com::Route::None;
        probe->Fire(1);
        const auto timer = m_manager.RegisterTimer(
            zebbase::Time::FromMilliseconds(10), [] {}, probe->Thread());
        EXPECT_EQ(timer, zebmm::com::ComHelperManager::kNoTimer);
        // A device description, as discovery makes them on pool threads, works all the same.
        auto info = comkit::Make<zebmm::com::CDeviceInfo>();
        info->AddURL(zebbase::URL::Parse(std::string("http://10.0.0.1/onvif/device_service")));
        comkit::Bstr url;
        EXPECT_EQ(info->get_URL(url.Put()), S_OK);
        Sleep(50);
        EXPECT_EQ(probe->Count(), 0u);
    }).join();
    EXPECT_FALSE(routed.load());
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    std::thread([&] {
        auto probe = comkit::Make<Probe>(); // the implicit MTA now
        routed = probe->Thread()->route == zebmm::com::Route::Mta;
    }).join();
    EXPECT_TRUE(routed.load());
}

TEST_F(EventPosting, TheReportNamesEachLiveObjectAndItsThread)
{
    auto first = comkit::Make<Probe>();
    auto second = comkit::Make<Probe>();
    const std::string thread = std::to_string(GetCurrentThreadId());
    const std::string line = "Thread: " + thread + ", COM object: zebmm::com::ComHelper<test::Probe>\r\n";
    EXPECT_EQ(Report(), "There are 2 COM objects still alive in 1 thread!\r\n\r\n" + line + line);
    second.Reset();
    EXPECT_EQ(Report(), "There is 1 COM object still alive in 1 thread!\r\n\r\n" + line);
}

// Each row is a misuse while events are posted; none may hang, crash, run an event twice or leave an object behind.
TEST_F(EventPosting, MisuseNeitherHangsNorLeaks)
{
    StaThread sta;

    // A sink that throws: the next event still runs.
    {
        auto probe = MakeOn(sta);
        probe->Fire(1, [] { throw std::runtime_error("sink failed"); });
        probe->Fire(2);
        ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 2; }));
        ReleaseOn(sta, probe);
    }
    // A sink that pumps messages: events posted meanwhile run nested inside it, each once.
    {
        auto probe = MakeOn(sta);
        Probe* raw = probe.Get();
        std::atomic<bool> nested{false};
        probe->Fire(1, [raw, &nested] {
            std::thread([raw] {
                raw->Fire(2);
                raw->Fire(3);
            }).join();
            nested = test::PumpUntil([raw] { return raw->Count() == 3; }, 2s);
        });
        ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 3; }));
        sta.Run([] {});
        EXPECT_TRUE(nested.load());
        EXPECT_EQ(probe->Count(), 3u);
        ReleaseOn(sta, probe);
    }
    // The last reference goes inside an event while another thread posts: later events are dropped.
    {
        auto probe = MakeOn(sta);
        Probe* raw = probe.Get();
        const comkit::Weak<Probe> weak(raw); // while the object is surely alive: the event may run at once
        std::atomic<bool> gone{false};
        auto* holder = new comkit::Ptr<Probe>(std::move(probe));
        raw->Fire(0, [&, holder] {
            delete holder;
            gone = true;
        });
        std::thread poster([&] {
            while (!gone) {
                if (auto alive = weak.Lock())
                    alive->Fire(1);
            }
        });
        poster.join();
        sta.Run([] {}); // the queue behind it runs, or is dropped
    }
    // An owner thread that has ended: each event is dropped inside its Post, and its queue keeps nothing.
    {
        comkit::Ptr<Probe> probe;
        {
            StaThread ended;
            probe = MakeOn(ended);
        }
        const auto argument = std::make_shared<int>(0);
        for (int n = 0; n < 2; ++n) {
            probe->Fire(n, [argument] {});
            EXPECT_EQ(argument.use_count(), 1) << "event " << n << " is still held";
            EXPECT_EQ(probe->Thread()->waitingEvents.Get(), 0);
        }
        EXPECT_EQ(probe->Count(), 0u);
        probe.Reset();
    }
    // A sink that unadvises itself in its call while another thread fires: it is called once, and goes with its point.
    {
        comkit::Ptr<Source> source;
        sta.Run([&] { source = comkit::Make<Source>(); });
        auto sink = comkit::Make<Sink>();
        comkit::Ptr<IConnectionPoint> point;
        ASSERT_EQ(source->FindConnectionPoint(IID_IPropertyNotifySink, point.Put()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
        std::atomic<bool> called{false};
        sink->m_onChanged = [&] {
            EXPECT_EQ(point->Unadvise(cookie), S_OK);
            called = true;
        };
        std::thread poster([&] {
            while (!called)
                source->FireChanged(1);
            for (int n = 0; n < 20; ++n)
                source->FireChanged(2);
        });
        poster.join();
        sta.Run([] {}); // the events behind the first call have run
        EXPECT_EQ(sink->m_calls.load(), 1);
        EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
        point.Reset();
        sink.Reset();
        sta.Run([&] { source.Reset(); });
    }
    // Stop with a wake-up in flight, then Start and a new event: only the new event runs, once.
    {
        auto probe = MakeOn(sta);
        std::promise<void> release;
        auto blocked = release.get_future().share();
        sta.Post([blocked] { blocked.wait(); });
        probe->Fire(1);
        m_manager.Stop();
        release.set_value();
        sta.Run([] {});
        m_manager.Start();
        probe->Fire(2);
        ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() == 1; }));
        EXPECT_EQ(probe->Records().front().value, 2);
        sta.Run([] {});
        EXPECT_EQ(probe->Count(), 1u);
        ReleaseOn(sta, probe);
    }
    // Posted while stopped: dropped, and nothing is left queued.
    {
        auto probe = comkit::Make<Probe>();
        m_manager.Stop();
        probe->Fire(1);
        m_manager.Start();
        Sleep(150);
        EXPECT_EQ(probe->Count(), 0u);
    }
}

TEST_F(EventPosting, ObjectsMayOutliveTheirManager)
{
    StaThread sta;
    comkit::Ptr<Probe> staProbe, mtaProbe;
    {
        zebmm::com::ComHelperManager early;
        early.Start();
        staProbe = MakeOn(sta);
        mtaProbe = comkit::Make<Probe>();
        const auto timer = early.RegisterTimer(
            zebbase::Time::FromMilliseconds(10), [] {}, staProbe->Thread());
        EXPECT_NE(timer, zebmm::com::ComHelperManager::kNoTimer);
        sta.Run([] {});
    }
    Sleep(50); // the window timer keeps firing into a window without its manager
    sta.Run([] {});
    ReleaseOn(sta, staProbe);
    mtaProbe.Reset();
}

class Timers : public EventPosting {};

TEST_F(Timers, RepeatOnTheEventThreadUntilUnregisteredFromAnotherThread)
{
    auto probe = comkit::Make<Probe>();
    auto* raw = probe.Get();
    const auto id = m_manager.RegisterTimer(
        zebbase::Time::FromMilliseconds(20), [raw] { raw->Note(0); }, probe->Thread());
    ASSERT_NE(id, zebmm::com::ComHelperManager::kNoTimer);
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() >= 3; }));
    std::thread([&] { m_manager.UnregisterTimer(id, probe->Thread()); }).join();
    WaitForTheEventThread(*probe); // one callback may have been under way
    const auto stopped = probe->Count();
    Sleep(100);
    EXPECT_EQ(probe->Count(), stopped);
    for (const auto& record : probe->Records())
        EXPECT_NE(record.thread, GetCurrentThreadId());
}

TEST_F(Timers, StopWhenTheyUnregisterThemselvesOnBothRoutes)
{
    StaThread sta;
    auto staProbe = MakeOn(sta);
    auto mtaProbe = comkit::Make<Probe>();
    for (Probe* probe : {staProbe.Get(), mtaProbe.Get()}) {
        auto id = std::make_shared<std::atomic<std::int64_t>>(zebmm::com::ComHelperManager::kNoTimer);
        auto& manager = m_manager;
        *id = manager.RegisterTimer(
            zebbase::Time::FromMilliseconds(10),
            [probe, id, &manager] {
                probe->Note(1);
                manager.UnregisterTimer(*id, probe->Thread());
            },
            probe->Thread());
        ASSERT_NE(id->load(), zebmm::com::ComHelperManager::kNoTimer);
    }
    ASSERT_TRUE(test::PumpUntil([&] { return staProbe->Count() == 1 && mtaProbe->Count() == 1; }));
    Sleep(100);
    EXPECT_EQ(staProbe->Count(), 1u);
    EXPECT_EQ(mtaProbe->Count(), 1u);
    EXPECT_EQ(staProbe->Records().front().thread, sta.Id());
    ReleaseOn(sta, staProbe);
}

// What a callback holds goes with its timer: a timer that unregistered itself while it ran is not kept.
TEST_F(Timers, LetGoOfTheirCallbacksOnceUnregisteredOnBothRoutes)
{
    StaThread sta;
    auto staProbe = MakeOn(sta);
    auto mtaProbe = comkit::Make<Probe>();
    const auto held = std::make_shared<int>(0);
    for (Probe* probe : {staProbe.Get(), mtaProbe.Get()}) {
        auto id = std::make_shared<std::atomic<std::int64_t>>(zebmm::com::ComHelperManager::kNoTimer);
        auto& manager = m_manager;
        *id = manager.RegisterTimer(
            zebbase::Time::FromMilliseconds(10),
            [probe, id, &manager, held] {
                probe->Note(1);
                manager.UnregisterTimer(*id, probe->Thread());
            },
            probe->Thread());
        ASSERT_NE(id->load(), zebmm::com::ComHelperManager::kNoTimer);
    }
    ASSERT_TRUE(test::PumpUntil([&] { return staProbe->Count() == 1 && mtaProbe->Count() == 1; }));
    EXPECT_TRUE(test::PumpUntil([&] { return held.use_count() == 1; })) << held.use_count() - 1 << " callbacks kept";
    ReleaseOn(sta, staProbe);
}

TEST_F(Timers, AnStaTimerSetFromAnotherThreadRepeatsOnTheOwnerThread)
{
    StaThread sta;
    auto probe = MakeOn(sta);
    Probe* raw = probe.Get();
    const auto id = m_manager.RegisterTimer(
        zebbase::Time::FromMilliseconds(15), [raw] { raw->Note(0); }, probe->Thread());
    ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() >= 3; }));
    m_manager.UnregisterTimer(id, probe->Thread());
    sta.Run([] {});
    const auto stopped = probe->Count();
    Sleep(100);
    EXPECT_EQ(probe->Count(), stopped);
    for (const auto& record : probe->Records())
        EXPECT_EQ(record.thread, sta.Id());
    ReleaseOn(sta, probe);
}

TEST_F(Timers, StaTimersOfOneThreadWhosePeriodsOverlapShareOneWindowTimer)
{
    // What each callback saw of the WM_TIMER message that ran it.
    struct Run {
        char timer;
        StaThread::TimerMessage message;
        DWORD thread;
    };
    std::mutex mutex;
    std::vector<Run> runs;
    StaThread sta, other;
    auto probe = MakeOn(sta);
    auto otherProbe = MakeOn(other);
    const auto timer = [&](char name, StaThread& on, Probe& owner, std::int64_t ms, std::uint32_t tolerance) {
        return m_manager.RegisterTimer(
            zebbase::Time::FromMilliseconds(ms, tolerance),
            [&, name] {
                const std::scoped_lock lock(mutex);
                runs.push_back({name, on.CurrentTimer(), GetCurrentThreadId()});
            },
            owner.Thread());
    };
    const auto count = [&](char name) {
        const std::scoped_lock lock(mutex);
        return std::count_if(runs.begin(), runs.end(), [&](const Run& run) { return run.timer == name; });
    };
    // Read on the STA thread between two messages, so that no WM_TIMER is halfway through its callbacks.
    const auto runsOnSta = [&] {
        std::vector<Run> seen;
        sta.Run([&] {
            const std::scoped_lock lock(mutex);
            for (const auto& run : runs) {
                if (run.thread == sta.Id())
                    seen.push_back(run);
            }
        });
        return seen;
    };

    // Registered in one task of the STA thread, so that no WM_TIMER comes between them.
    std::int64_t a = 0, b = 0, c = 0, d = 0;
    sta.Run([&] {
        a = timer('a', sta, *probe, 30, 0);
        b = timer('b', sta, *probe, 45, 15);       // 30 to 60 ms meets 30: a's window timer, at a's interval
        c = timer('c', sta, *probe, 100, 0);       // apart from both
        d = timer('d', other, *otherProbe, 30, 0); // a's period, on another thread: a window timer of its own
    });
    ASSERT_TRUE(test::PumpUntil([&] { return count('a') >= 6 && count('c') >= 2 && count('d') >= 2; }));

    // Every WM_TIMER of the shared window timer runs a, then b; c's messages run c alone.
    UINT_PTR shared = 0;
    std::map<int, std::string> bySerial;
    for (const auto& run : runsOnSta()) {
        bySerial[run.message.serial] += run.timer;
        if (run.timer != 'c')
            shared = run.message.id;
    }
    for (const auto& [serial, timers] : bySerial)
        EXPECT_TRUE(timers == "ab" || timers == "c") << "WM_TIMER " << serial << " ran " << timers;
    for (const auto& run : runsOnSta())
        EXPECT_EQ(run.message.id == shared, run.timer != 'c') << run.timer;
    {
        const std::scoped_lock lock(mutex);
        for (const auto& run : runs)
            EXPECT_EQ(run.thread, run.timer == 'd' ? other.Id() : sta.Id()) << run.timer;
    }

    // Unregistering a keeps the window timer for b; unregistering b as well stops it, while c goes on.
    m_manager.UnregisterTimer(a, probe->Thread());
    const auto bBefore = count('b');
    ASSERT_TRUE(test::PumpUntil([&] { return count('b') >= bBefore + 3; }));
    for (const auto& run : runsOnSta())
        EXPECT_TRUE(run.timer != 'b' || run.message.id == shared) << "b left its window timer";
    m_manager.UnregisterTimer(b, probe->Thread());
    int messages = 0;
    sta.Run([&] { messages = sta.TimerMessages(shared); });
    const auto cBefore = count('c');
    ASSERT_TRUE(test::PumpUntil([&] { return count('c') >= cBefore + 2; }));
    int later = 0;
    sta.Run([&] { later = sta.TimerMessages(shared); });
    EXPECT_EQ(later, messages) << "the shared window timer still runs";

    // An id that no timer has changes nothing.
    m_manager.UnregisterTimer(c + d + 1000, probe->Thread());
    const auto cLater = count('c');
    ASSERT_TRUE(test::PumpUntil([&] { return count('c') >= cLater + 1; }));

    m_manager.UnregisterTimer(c, probe->Thread());
    m_manager.UnregisterTimer(d, otherProbe->Thread());
    ReleaseOn(sta, probe);
    ReleaseOn(other, otherProbe);
}

TEST_F(Timers, APeriodOfZeroOrLessIsClampedAndAStallCausesNoBurst)
{
    // The shortest period is 10 ms, and the first callback stalls for twenty of them. A timer runs at its due time or
    // later, and each due time is at least a period after the one before and after the end of the callback before:
    // the first run comes 10 ms after registration at the earliest, and the k-th run after the stall k periods after
    // its end. Spinning, or a burst to catch up, runs them sooner. Times are on the clock that the timers read.
    for (const std::int64_t period : {0, -5}) {
        auto probe = comkit::Make<Probe>();
        Probe* raw = probe.Get();
        std::mutex mutex;
        std::vector<zebbase::Time> starts;
        zebbase::Time stallEnd;
        const zebbase::Time registered = zebbase::Time::Now();
        const auto id = m_manager.RegisterTimer(
            zebbase::Time::FromMilliseconds(period),
            [&, raw] {
                std::unique_lock lock(mutex);
                starts.push_back(zebbase::Time::Now());
                const bool first = starts.size() == 1;
                lock.unlock();
                raw->Note(0);
                if (!first)
                    return;
                Sleep(200);
                lock.lock();
                stallEnd = zebbase::Time::Now();
            },
            probe->Thread());
        ASSERT_NE(id, zebmm::com::ComHelperManager::kNoTimer);
        ASSERT_TRUE(test::PumpUntil([&] { return probe->Count() >= 6; }));
        m_manager.UnregisterTimer(id, probe->Thread());
        WaitForTheEventThread(*probe);

        const std::scoped_lock lock(mutex);
        const auto atLeast = [](zebbase::Time time, zebbase::Time from, std::int64_t periods) {
            return time.ticks >= from.ticks + periods * 10 * zebbase::Time::TicksPerMillisecond;
        };
        EXPECT_TRUE(atLeast(starts[0], registered, 1)) << "period " << period;
        for (std::size_t k = 1; k < starts.size(); ++k)
            EXPECT_TRUE(atLeast(starts[k], stallEnd, static_cast<std::int64_t>(k)))
                << "period " << period << ", run " << k;
    }
}

} // namespace

namespace {

// The heap stacks of each thread, as the allocator would keep them.
class FakeHeapStacks : public zebbase::IHeapStackManager {
public:
    std::uint32_t PushHeap(zebbase::IHeap* heap) override
    {
        const std::scoped_lock lock(m_mutex);
        auto& stack = m_stacks[GetCurrentThreadId()];
        stack.push_back(heap);
        return static_cast<std::uint32_t>(stack.size());
    }
    void PopHeap() override
    {
        const std::scoped_lock lock(m_mutex);
        m_stacks[GetCurrentThreadId()].pop_back();
    }
    zebbase::IHeap* GetCurrentHeap() override
    {
        const std::scoped_lock lock(m_mutex);
        const auto& stack = m_stacks[GetCurrentThreadId()];
        return stack.empty() ? kUnset : stack.back();
    }
    static inline zebbase::IHeap* const kUnset = reinterpret_cast<zebbase::IHeap*>(1);

private:
    std::mutex m_mutex;
    std::map<DWORD, std::vector<zebbase::IHeap*>> m_stacks;
};

TEST_F(EventPosting, EventsAreMadeInTheEntryHeapAndRunInTheDefaultHeap)
{
    zebbase::IHeapStackManager::AddInstanceRef<FakeHeapStacks>();
    auto* stacks = zebbase::IHeapStackManager::GetInstance();
    auto* entryHeap = reinterpret_cast<zebbase::IHeap*>(0x1000);
    m_manager.SetEntryHeap(entryHeap);
    {
        const zebmm::com::ComHelperManager::EntryHeapScope scope(m_manager);
        EXPECT_EQ(stacks->GetCurrentHeap(), entryHeap);
    }
    EXPECT_EQ(stacks->GetCurrentHeap(), FakeHeapStacks::kUnset);

    StaThread sta;
    auto staProbe = MakeOn(sta);
    auto mtaProbe = comkit::Make<Probe>();
    std::atomic<zebbase::IHeap*> onSta{FakeHeapStacks::kUnset}, onMta{FakeHeapStacks::kUnset};
    staProbe->Fire(1, [&] { onSta = stacks->GetCurrentHeap(); });
    mtaProbe->Fire(1, [&] { onMta = stacks->GetCurrentHeap(); });
    // An event notes its value before its extra part runs: wait for what is read.
    ASSERT_TRUE(test::PumpUntil([&] { return onSta != FakeHeapStacks::kUnset && onMta != FakeHeapStacks::kUnset; }));
    EXPECT_EQ(onSta.load(), nullptr); // the default heap
    EXPECT_EQ(onMta.load(), nullptr);
    ReleaseOn(sta, staProbe);
    mtaProbe.Reset();
    zebbase::IHeapStackManager::ReleaseInstanceRef();
}

} // namespace

TEST(ThreadStatistics, JoinTheRegistryOfAStartedManagerWhileTheThreadHasObjects)
{
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    zebmm::com::ComHelperManager manager;
    zebmm::StatisticsRegistry registry;
    const std::string prefix = "core.com.thread" + std::to_string(GetCurrentThreadId());
    const auto objects = [&] {
        return dynamic_cast<zebmm::CounterStatistic*>(registry.Find(prefix + ".comObjectsEntries"));
    };
    {
        auto early = comkit::Make<Probe>(); // made before Start: its thread joins when the manager starts
        manager.Start(&registry);
        ASSERT_NE(objects(), nullptr);
        auto second = comkit::Make<Probe>();
        EXPECT_EQ(objects()->Get(), 2);
        EXPECT_NE(registry.Find(prefix + ".eventQueueEntries"), nullptr);
    }
    EXPECT_EQ(objects(), nullptr) << "a thread without objects left the registry";
    {
        auto later = comkit::Make<Probe>();
        ASSERT_NE(objects(), nullptr);
        manager.Stop();
        EXPECT_EQ(objects(), nullptr) << "a stopped manager keeps no registry";
    }
    CoUninitialize();
}
