#include "onvif/soap/device-calls.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

TEST(DeviceCalls, AddTheirOwnTimeOutToTheResponseTimer)
{
    _tev__PullMessages pull{};
    const struct {
        const char* duration;
        double seconds;
    } pulls[] = {{"PT5S", 5}, {"PT1M", 60}, {"P0DT1M", 60}, {"not a duration", 0}, {nullptr, 0}};
    for (const auto& [duration, seconds] : pulls) {
        pull.Timeout = duration;
        EXPECT_EQ(CallTimeout(pull), zebbase::Time::FromSeconds(seconds)) << (duration ? duration : "null");
    }
    EXPECT_EQ(CallTimeout(_trt__GetStreamUri{}), zebbase::Time::FromSeconds(2));
    EXPECT_TRUE(CallTimeout(_trt__SetSynchronizationPoint{}).IsUndefined());
    EXPECT_EQ(CallTimeout(_tds__GetDeviceInformation{}), zebbase::Time::FromSeconds(0));
    static_assert(CallTraits<_tev__PullMessages>::raw && CallTraits<_tev__GetEventProperties>::raw);
    static_assert(CallTraits<_tds__GetRelayOutputs>::kind == Service::DeviceIO);
}

} // namespace
} // namespace ONVIF
