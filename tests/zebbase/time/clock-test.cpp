// The process clock against a scripted millisecond counter.

#include "zebbase/time/time.h"

#include "support/scripted-clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zebbase {
namespace {

class ScriptedCounter {
public:
    ScriptedCounter()
    {
        test::ScriptMillisecondCounter([this] { return Read(); });
    }
    ~ScriptedCounter() { test::ScriptMillisecondCounter({}); }

    void Set(uint32_t value) { m_value.store(value); }

    // The next read on the given thread takes the counter's value at once, then waits until Release before it
    // returns it, as a thread that the system suspends right after reading the counter.
    void HoldAfterReading(std::thread::id thread)
    {
        const std::scoped_lock lock(m_mutex);
        m_holdAfter = thread;
    }
    // The next read on the given thread waits until Release, then takes the value of that moment.
    void HoldBeforeReading(std::thread::id thread)
    {
        const std::scoped_lock lock(m_mutex);
        m_holdBefore = thread;
    }
    void WaitUntilHeld(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held >= count; });
    }
    void Release(std::thread::id thread)
    {
        const std::scoped_lock lock(m_mutex);
        m_released = thread;
        m_changed.notify_all();
    }

private:
    uint32_t Read()
    {
        std::unique_lock lock(m_mutex);
        const auto self = std::this_thread::get_id();
        const uint32_t early = m_value.load();
        const bool after = m_holdAfter == self;
        if (!after && m_holdBefore != self)
            return early;
        (after ? m_holdAfter : m_holdBefore) = {};
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released == self; });
        m_released = {};
        return after ? early : m_value.load();
    }

    std::atomic<uint32_t> m_value{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_holdAfter, m_holdBefore, m_released;
    int m_held = 0;
};

TEST(Clock, StartsFromTheCalibrationAndFollowsTheCounter)
{
    ScriptedCounter counter;
    counter.Set(5000);
    Time::Calibrate(3'000'000, 3);
    EXPECT_EQ(Time::Now().ticks, 1'000'000 * Time::TicksPerMillisecond);
    counter.Set(5250);
    const Time now = Time::Now();
    EXPECT_EQ(now.ticks, 1'000'250 * Time::TicksPerMillisecond);
    EXPECT_EQ(now.uncertainty, 0u);

    Time::Calibrate(-90'000, 90);
    EXPECT_EQ(Time::Now().ToMilliseconds(), -1000);
}

TEST(Clock, CrossesTheCounterWrapByOneMillisecond)
{
    ScriptedCounter counter;
    counter.Set(0xFFFFFFF0);
    Time::Calibrate(90 * 1'000'000'000'000, 90);
    counter.Set(0xFFFFFFFF);
    const Time before = Time::Now();
    counter.Set(0);
    const Time after = Time::Now();
    EXPECT_EQ((after - before).ticks, Time::TicksPerMillisecond);
    counter.Set(10);
    EXPECT_EQ((Time::Now() - after).ticks, 10 * Time::TicksPerMillisecond);
}

// A caller that found another inside reads the counter, and is held before it returns, while the caller inside
// stores a later reading in the spare slot: that reading must not look like a wrap to the held caller.
TEST(Clock, DoesNotJumpWhenACallerIsHeldWhileAnotherAdvances)
{
    ScriptedCounter counter;
    counter.Set(100);
    Time::Calibrate(0, 90);
    ASSERT_EQ(Time::Now().ticks, 0);

    std::atomic<int> go{0};
    Time writerTime, heldTime;
    std::thread writer([&] {
        while (go.load() < 1)
            std::this_thread::yield();
        writerTime = Time::Now();
    });
    std::thread held([&] {
        while (go.load() < 2)
            std::this_thread::yield();
        heldTime = Time::Now();
    });
    counter.HoldBeforeReading(writer.get_id());
    counter.HoldAfterReading(held.get_id());
    go = 1;
    counter.WaitUntilHeld(1); // the writer is inside, before its reading
    go = 2;
    counter.WaitUntilHeld(2); // the held caller has read 100
    counter.Set(101);
    counter.Release(writer.get_id());
    writer.join();
    counter.Release(held.get_id());
    held.join();

    EXPECT_EQ(writerTime.ToMilliseconds(), 1);
    EXPECT_EQ(heldTime.ToMilliseconds(), 0);
    EXPECT_EQ(Time::Now().ToMilliseconds(), 1);
}

// A Now that races a calibration never replaces the calibrated base with the system clock's.
TEST(Clock, ACalibrationThatRacesNowKeepsItsBase)
{
    ScriptedCounter counter;
    counter.Set(500);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load())
            Time::Now();
    });
    for (int i = 0; i < 50; ++i) {
        Time::Calibrate(90 * 1000 * int64_t{i}, 90);
        EXPECT_EQ(Time::Now().ToMilliseconds(), 1000 * i);
    }
    stop = true;
    reader.join();
}

} // namespace
} // namespace zebbase
