// The period at which a continuous move repeats, for every PTZ time-out a device may give.
#include <gtest/gtest.h>

#include "onviftqv/camera-controller.h"

namespace onviftqv {
namespace {

TEST(CameraController, RepeatsAtHalfTheTimeOutAndNeverFasterThanTenTimesASecond)
{
    const struct {
        std::int64_t timeoutMs, periodMs;
    } cases[] = {{10000, 5000}, {1000, 500}, {150, 100}, {0, 30000}, {-5000, 30000}};
    for (const auto& [timeout, period] : cases)
        EXPECT_EQ(CameraController::RepeatPeriod(zebbase::Time::FromMilliseconds(timeout)).ToMilliseconds(), period)
            << timeout;
    EXPECT_EQ(CameraController::RepeatPeriod(zebbase::Time()).ToMilliseconds(), 30000) << "no time-out at all";
}

} // namespace
} // namespace onviftqv
