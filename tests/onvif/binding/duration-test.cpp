/*
 * Checks ParseDuration and DurationToTime on ISO 8601 texts: a readable duration gives whole
 * seconds, and one that can't be read or doesn't fit an int gives -1.
 */
#include <gtest/gtest.h>

#include "onvif/binding/duration.h"

namespace ONVIF {
namespace {

TEST(ParseDuration, GivesWholeSecondsOrMinusOne)
{
    // The limit is 2147483647: 596523 hours are 2147482800 seconds and pass, 596524 hours are
    // 2147486400 and give -1. Years and months pass only as zero, and fractions of a second are
    // cut off.
    const struct {
        const char* text;
        int seconds;
    } cases[] = {
        {"PT1H2M3S", 3723},
        {"PT60S", 60},
        {"PT10M", 600},
        {"PT", 0},
        {"PT5", 0},
        {"PTS", -1},
        {"P1DT1H", 90000},
        {"P0DT1M", 60},
        {"P0Y0M2D", 172800},
        {"PT1.5S", 1},
        {"PT0.25S", 0},
        {"P1Y", -1},
        {"P1M", -1},
        {"PT1.S", -1},
        {"PT1.5M", -1},
        {"-PT1S", -1},
        {"P", -1},
        {"", -1},
        {"1H", -1},
        {"PT1H1H", 7200},
        {"PT2147483647S", 2147483647},
        {"PT2147483648S", -1},
        {"PT596523H", 2147482800},
        {"PT596524H", -1},
        {"P24856D", -1},
        {"PT99999999999999999999S", -1},
        {"PT1X", -1},
        {"P1H", -1},
        {"PTT1S", -1},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ParseDuration(text), seconds) << text;
    EXPECT_EQ(ParseDuration(nullptr), -1);
}

TEST(DurationToTime, GivesTheSecondsAsATimeSpan)
{
    EXPECT_EQ(DurationToTime("PT15S").ticks, 15 * zebbase::Time::TicksPerSecond);
    EXPECT_EQ(DurationToTime("PT1M").ToSeconds(), 60.0);
    // The -1 for unreadable text becomes minus one second.
    EXPECT_EQ(DurationToTime("soon").ticks, -zebbase::Time::TicksPerSecond);
}

} // namespace
} // namespace ONVIF
