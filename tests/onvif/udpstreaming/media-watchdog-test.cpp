#include "onvif/udpstreaming/media-watchdog.h"

#include "zebbase/req/runtime-fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class MediaWatchdogTest : public test::RuntimeTest {};

// Datagrams for two seconds, then none: the stop comes between 3 and 4 s after the last one (with some room for a
// loaded machine), and not at all for a session whose PLAY was never answered.
TEST_F(MediaWatchdogTest, ReportsAStopOnlyThreeToFourSecondsAfterTheLastDatagram)
{
    const auto playing = std::make_shared<MediaWatchdog>();
    const auto waiting = std::make_shared<MediaWatchdog>();
    std::atomic<Clock::rep> stoppedAt{0};
    std::atomic<bool> waitingStopped{false};
    playing->Start([&] { stoppedAt.store(Clock::now().time_since_epoch().count()); });
    waiting->Start([&] { waitingStopped.store(true); });
    playing->MediaStarted();
    auto last = Clock::now();
    for (const auto end = last + 2s; Clock::now() < end && stoppedAt.load() == 0;) {
        playing->DataArrived();
        waiting->DataArrived();
        last = Clock::now();
        std::this_thread::sleep_for(100ms);
    }
    const auto limit = last + 6s;
    while (stoppedAt.load() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    playing->Cancel();
    waiting->Cancel();
    ASSERT_NE(stoppedAt.load(), 0) << "no stop";
    const auto quiet = Clock::time_point(Clock::duration(stoppedAt.load())) - last;
    EXPECT_GE(quiet, 3s);
    EXPECT_LT(quiet, 4500ms);
    EXPECT_FALSE(waitingStopped.load());
}

} // namespace
} // namespace ONVIF
