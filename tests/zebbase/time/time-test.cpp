/*
 * Checks a time value made of a tick count, an uncertainty in ticks and a zone offset in minutes.
 * There are 90 ticks in a millisecond, counted from the start of the year 2000 in UTC. Three tick
 * values are special, the two infinities and undefined, and conversions and arithmetic must carry
 * them through instead of calculating with them. Results out of range become an infinity, and
 * comparisons work on the whole interval that the uncertainty spans.
 */
#include "zebbase/time/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>

namespace zebbase {
namespace {

// The same three values also stand for the special cases in counts of milliseconds, as the
// conversions below expect.
constexpr int64_t Min = Time::MinusInfinityTicks;
constexpr int64_t Max = Time::PlusInfinityTicks;
constexpr int64_t Undefined = Time::UndefinedTicks;

// Compares the raw fields, because `==` on `Time` accepts any two intervals that overlap and would
// hide small errors.
void ExpectTime(const Time& time, int64_t ticks, uint32_t uncertainty, const std::string& what)
{
    EXPECT_EQ(time.ticks, ticks) << what;
    EXPECT_EQ(time.uncertainty, uncertainty) << what;
}

TEST(Time, ConvertsFromSecondsToTheNearestFifthOfAMillisecond)
{
    // Seconds are first truncated to ticks, then rounded to a multiple of 18 ticks, a fifth of a
    // millisecond. Half a step, 9, is added to the given uncertainty: 3 ms give 3 * 90 + 9 = 279.
    // An infinite result has no uncertainty.
    const struct {
        double seconds;
        uint32_t uncertaintyMs;
        int64_t ticks;
        uint32_t uncertainty;
    } cases[] = {
        {0.00011, 0, 18, 9},     // 9.9 ticks truncate to 9, which goes away from zero
        {-0.00011, 0, -18, 9},   //
        {0.00005, 0, 0, 9},      // 4.5 truncates to 4, which goes down
        {12.0, 0, 1'080'000, 9}, //
        {2.0, 3, 180'000, 279},  //
        {-1.0, 0, -90'000, 9},   //
        {1e300, 0, Max, 0},      // beyond the range: the infinities
        {-1e300, 0, Min, 0},     //
        {INFINITY, 5, Max, 0},   //
        {-INFINITY, 5, Min, 0},  //
    };
    for (const auto& c : cases)
        ExpectTime(Time::FromSeconds(c.seconds, c.uncertaintyMs), c.ticks, c.uncertainty, std::to_string(c.seconds));
    EXPECT_TRUE(Time::FromSeconds(NAN, 0).IsUndefined());
    // 946'684'800 seconds lie between 1970 and 2000, times 90'000 ticks.
    ExpectTime(Time::FromUnixSeconds(0.0), -85'201'632'000'000, 9, "Unix epoch");
    ExpectTime(Time::FromUnixSeconds(946'684'800.5), 45'000, 9, "half a second after the epoch");
}

TEST(Time, ConvertsFromMillisecondsAndClockUnitsKeepingSpecialValues)
{
    ExpectTime(Time::FromMilliseconds(Max, 5), Max, 0, "plus infinity");
    ExpectTime(Time::FromMilliseconds(Min, 5), Min, 0, "minus infinity");
    ExpectTime(Time::FromMilliseconds(Undefined, 5), Undefined, 0, "undefined");
    ExpectTime(Time::FromMilliseconds(-7, 2), -630, 180, "negative");
    // Half the maximum is an ordinary count, but 90 times that does not fit.
    ExpectTime(Time::FromMilliseconds(Max / 2, 0), Max, 0, "too large saturates");
    ExpectTime(Time::FromMilliseconds(Min / 2, 0), Min, 0, "too small saturates");

    ExpectTime(Time::FromUnits(3000, 3, 0), 90'000, 0, "3 units a ms");
    // The second argument is the number of units in a millisecond, so at 90 a unit is one tick.
    // The uncertainty of 200 drops to 180, a whole number of milliseconds.
    ExpectTime(Time::FromUnits(1, 90, 200), 1, 180, "uncertainty rounds down to 90");
    ExpectTime(Time::FromUnits(8000, 8, 0), 90'000, 0, "G.711 clock");
    // -44'100 * 90 / 44 is about -90'204.5.
    ExpectTime(Time::FromUnits(-44'100, 44, 0), -90'204, 0, "truncates toward zero");
    // Multiplying by 90 first would overflow, although the result itself fits.
    ExpectTime(Time::FromUnits(Max - 1, 90, 0), Max - 1, 0, "divides first when the product would not fit");
    ExpectTime(Time::FromUnits(Max - 1, 1, 0), Max, 0, "saturates");
    ExpectTime(Time::FromUnits(Min + 2, 1, 0), Min, 0, "saturates below");
    ExpectTime(Time::FromUnits(Max, 3, 0), Max, 0, "special count");
    EXPECT_TRUE(Time::FromUnits(1000, 0, 0).IsUndefined());
}

TEST(Time, ConvertsToOtherUnitsKeepingSpecialValues)
{
    // -91 ticks are just over a millisecond; the division truncates toward zero, where rounding
    // down would give -2.
    EXPECT_EQ(Time(-91, 0).ToMilliseconds(), -1);
    EXPECT_EQ(Time::MinusInfinity().ToMilliseconds(), Min);
    EXPECT_EQ(Time::PlusInfinity().ToMilliseconds(), Max);
    EXPECT_EQ(Time().ToMilliseconds(), Undefined);
    // An interval that reaches a special value converts to that value, even if its middle is an
    // ordinary time: `Min + 10` less 20 lies below `Min`.
    EXPECT_EQ(Time(Min + 10, 20).ToMilliseconds(), Undefined) << "the interval reaches undefined first";
    EXPECT_EQ(Time(Max - 10, 20).ToMilliseconds(), Max);

    // 9 ticks are a tenth of a millisecond, or 1000 units of 100 ns.
    EXPECT_EQ(Time(9, 0).To100Nanoseconds(), 1000);
    EXPECT_EQ(Time(-9, 0).To100Nanoseconds(), -1000);
    EXPECT_EQ(Time(Max - 100, 0).To100Nanoseconds(), Max) << "saturates";
    EXPECT_EQ(Time(Min + 100, 0).To100Nanoseconds(), Min) << "saturates";
    EXPECT_EQ(Time::PlusInfinity().To100Nanoseconds(), Max);

    EXPECT_DOUBLE_EQ(Time(135'000, 0).ToSeconds(), 1.5);
    EXPECT_TRUE(std::isnan(Time().ToSeconds()));
    EXPECT_EQ(Time::MinusInfinity().ToSeconds(), -INFINITY);
    // A DATE counts days from 30 December 1899, which makes the start of 2000 day 36526; half a
    // day adds 0.5.
    EXPECT_EQ(Time(0, 0).ToDATE(), 36526.0);
    EXPECT_DOUBLE_EQ(Time(int64_t{90'000} * 43'200, 0).ToDATE(), 36526.5);
    EXPECT_EQ(Time::PlusInfinity().ToDATE(), INFINITY);
}

TEST(Time, GivesCalendarFieldsInUtcOrLocalTime)
{
    TimeFields fields;
    ASSERT_TRUE(Time(0, 0).ToSystemTime(fields, false));
    EXPECT_EQ(fields.year, 2000);
    EXPECT_EQ(fields.month, 1);
    // Saturday, with Sunday as 0.
    EXPECT_EQ(fields.dayOfWeek, 6);
    EXPECT_EQ(fields.day, 1);
    EXPECT_EQ(fields.hour + fields.minute + fields.second + fields.millisecond, 0);

    // The offset of 60 minutes counts only when local time is asked for.
    ASSERT_TRUE(Time(0, 0, 60).ToSystemTime(fields, true));
    EXPECT_EQ(fields.hour, 1);
    ASSERT_TRUE(Time(0, 0, 60).ToSystemTime(fields, false));
    EXPECT_EQ(fields.hour, 0);

    // A marker value that would show any write made by the failing calls.
    fields.year = 1234;
    EXPECT_FALSE(Time().ToSystemTime(fields, false));
    EXPECT_FALSE(Time::PlusInfinity().ToSystemTime(fields, false));
    EXPECT_FALSE(Time::FromMilliseconds(-13'000'000'000'000, 0).ToSystemTime(fields, false)) << "before 1601";
    // 9.22e18 units of 100 ns since 2000 still fit 64 signed bits, but not once the 399 years back
    // to 1601 are added.
    EXPECT_FALSE(Time::FromMilliseconds(922'000'000'000'000, 0).ToSystemTime(fields, false)) << "beyond FILETIME";
    EXPECT_EQ(fields.year, 1234) << "a failure leaves the fields alone";
}

TEST(Time, ComparesIntervals)
{
    // 100 + 10 and 115 - 5 meet, so the two are equal; with 116 a gap of one tick remains. A time
    // is less when its whole interval lies before the other.
    EXPECT_TRUE(Time(100, 10) == Time(115, 5)) << "the intervals touch at 110";
    EXPECT_TRUE(Time(100, 10) != Time(116, 5));
    EXPECT_TRUE(Time(116, 5) != Time(100, 10));
    EXPECT_TRUE(Time(100, 0, 60) == Time(100, 0, 0)) << "the zone plays no part";
    EXPECT_TRUE(Time(100, 10) < Time(116, 5));
    EXPECT_FALSE(Time(100, 10) < Time(115, 5));
    EXPECT_FALSE(Time(115, 5) < Time(100, 10));
    EXPECT_TRUE(Time::MinusInfinity() < Time(0, 0));
    // Adding or subtracting the uncertainty here would pass the 64-bit range if it were done
    // without care.
    EXPECT_TRUE(Time(Max, UINT32_MAX) == Time(Max - 1, UINT32_MAX)) << "no overflow at the edges";
    EXPECT_FALSE(Time(Min + 1, UINT32_MAX) < Time(Min + 1, UINT32_MAX));
    EXPECT_TRUE(Time() != Time(0, 0));
}

TEST(Time, AddsAndSubtractsKeepingSpecialValues)
{
    const Time plus = Time::PlusInfinity(), minus = Time::MinusInfinity(), undefined;
    // Uncertainties add up for a difference as well as for a sum, and stop at `UINT32_MAX`.
    // Undefined on either side wins, then an infinity on the left, then one on the right, whose
    // sign turns over in a difference. This is why plus infinity less minus infinity, and even
    // their sum, stay plus infinity.
    const struct {
        Time a, b;
        int64_t sum;
        uint32_t sumUncertainty;
        int64_t difference;
        uint32_t differenceUncertainty;
    } cases[] = {
        {{5, 1}, {7, 2}, 12, 3, -2, 3},
        {{5, 1}, plus, Max, 0, Min, 0},
        {{5, 1}, minus, Min, 0, Max, 0},
        {minus, {5, 1}, Min, 0, Min, 0},
        {plus, minus, Max, 0, Max, 0},
        {undefined, {1'080'000, 9}, Undefined, 0, Undefined, 0},
        {{1'080'000, 9}, undefined, Undefined, 0, Undefined, 0},
        {plus, undefined, Undefined, 0, Undefined, 0},
        {{Max - 5, 0}, {10, 0}, Max, 0, Max - 15, 0},
        {{Min + 5, 0}, {10, 0}, Min + 15, 0, Min, 0},
        {{3, UINT32_MAX}, {4, 5}, 7, UINT32_MAX, -1, UINT32_MAX},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.a.ticks) + " and " + std::to_string(c.b.ticks);
        ExpectTime(c.a + c.b, c.sum, c.sumUncertainty, "sum of " + what);
        ExpectTime(c.a - c.b, c.difference, c.differenceUncertainty, "difference of " + what);
    }
    Time zoned(10, 0, 120);
    zoned += Time(5, 0, 0);
    EXPECT_EQ(zoned.tzOffsetMinutes, 120) << "the left side keeps its zone";
    Time copy;
    copy = zoned;
    EXPECT_EQ(copy.tzOffsetMinutes, 120) << "assignment copies all three fields";
}

TEST(Time, SystemNowFollowsTheSystemClock)
{
    const Time now = Time::SystemNow();
    const Time then = Time::FromUnixSeconds(static_cast<double>(std::time(nullptr)));
    // `std::time` gives whole seconds and so can lag by nearly one; three seconds also leave room
    // for a slow run.
    EXPECT_LT(std::abs(now.ticks - then.ticks), 3 * Time::TicksPerSecond);
    EXPECT_EQ(now.uncertainty, 0u);
}

} // namespace
} // namespace zebbase
