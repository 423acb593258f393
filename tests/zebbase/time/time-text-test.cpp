/*
 * Pins down the text that Time::ToString and ToStream produce, by a table of fixed cases and by
 * comparison with Python's datetime. The table covers layouts, zone offsets and special values.
 * The Python test builds four lines per instant on both sides and compares the whole output, so
 * both sides must keep the same order of layouts. The last two tests cover unknown options, which
 * end the process or fail an assertion depending on the value.
 */
#include "zebbase/log/assert.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/time/time.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zebbase {
namespace {

TEST(TimeText, WritesEachLayout)
{
    // Time counts from 2000-01-01 UTC, and the third constructor argument is a zone offset in
    // minutes: -90 moves midnight back to 22:30 and prints as -0130. Parts of a millisecond are
    // cut, not rounded: 45 units still print .000, while 90 print .001. The undefined time is
    // paired with option 8, which is fatal for an ordinary time, so special values must be handled
    // before the option is looked at.
    const struct {
        Time time;
        uint32_t option;
        const char* text;
    } cases[] = {
        {Time(0, 0), Time::Plain, "2000-01-01 00:00:00.000Z"},
        {Time(0, 0), Time::Iso8601, "2000-01-01T00:00:00.000Z"},
        {Time(0, 0), Time::Basic, "20000101T000000.000Z"},
        {Time(0, 0), Time::Rfc1123, "Sat, 01 Jan 2000 00:00:00 GMT"},
        {Time(0, 0, 60), Time::LocalWithZone, "2000-01-01 01:00:00.000+0100"},
        {Time(0, 0, 60), Time::Local, "2000-01-01 01:00:00.000"},
        {Time(0, 0, -90), Time::LocalWithZone, "1999-12-31 22:30:00.000-0130"},
        {Time(0, 0, 0), Time::LocalWithZone, "2000-01-01 00:00:00.000Z"},
        {Time(0, 0, 60), Time::Rfc1123 | Time::Local, "Sat, 01 Jan 2000 00:00:00 GMT"}, // always UTC
        {Time(0, 0, 60), Time::Basic | Time::LocalWithZone, "20000101T000000.000Z"},
        {Time(45, 0), Time::Plain, "2000-01-01 00:00:00.000Z"},
        {Time(90, 0), Time::Plain, "2000-01-01 00:00:00.001Z"},
        {Time::FromMilliseconds(900'000'000'000'000, 0), Time::Plain, "30519-11-12 16:00:00.000Z"},
        {Time(), 8, "undefined"},
        {Time::PlusInfinity(), Time::Plain, "max"},
        {Time::MinusInfinity(), Time::Rfc1123, "min"},
        {Time::FromMilliseconds(-13'000'000'000'000, 0), Time::Plain, "unprintable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.time.ToString(c.option), c.text) << c.text;

    CharStream<char> stream;
    stream << "at ";
    // ToStream appends after what the stream already holds and returns that same stream, so calls
    // can be chained.
    EXPECT_EQ(&Time(0, 0).ToStream(stream, Time::Iso8601), &stream);
    EXPECT_EQ(stream.str(), "at 2000-01-01T00:00:00.000Z");
}

TEST(TimeText, MatchesPythonsCalendarOnLeapDaysAndBefore2000)
{
    // Milliseconds from 2000-01-01: leap days of 1904, 1996, 2000 and 2024, the turn of the centuries, and the
    // start of FILETIME.
    const int64_t milliseconds[] = {
        -3'092'601'600'000,
        -3'092'515'200'001,
        -121'132'800'000,
        -121'046'400'001,
        -1,
        0,
        5'097'599'999,
        5'097'600'000,
        762'408'000'123,
        3'155'760'000'000,
        -12'591'158'400'000,
        -946'684'800'000,
        -2'208'988'800'000,
    };
    std::ostringstream input;
    std::string ours;
    for (const int64_t ms : milliseconds) {
        input << ms << '\n';
        // This order must match the four print calls in the script. Negative input must round
        // towards the past: -1 becomes 23:59:59.999 on 1999-12-31.
        for (const uint32_t option : {Time::Plain, Time::Iso8601, Time::Basic, Time::Rfc1123})
            ours += Time::FromMilliseconds(ms, 0).ToString(option) + '\n';
    }
    const std::string python = R"(
import datetime, sys
epoch = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc)
for line in sys.stdin:
    t = epoch + datetime.timedelta(milliseconds=int(line))
    ms = '%03d' % (t.microsecond // 1000)
    print(t.strftime('%Y-%m-%d %H:%M:%S.') + ms + 'Z')
    print(t.strftime('%Y-%m-%dT%H:%M:%S.') + ms + 'Z')
    print(t.strftime('%Y%m%dT%H%M%S.') + ms + 'Z')
    print(t.strftime('%a, %d %b ') + '%04d' % t.year + t.strftime(' %H:%M:%S GMT'))
)";
    EXPECT_EQ(ours, test::Shell(test::Python + " -c " + test::Quoted(python), input.str()));
}

TEST(TimeTextDeathTest, AnUnknownOptionEndsTheProcess)
{
    EXPECT_DEATH(Time(0, 0).ToString(8), "");
    EXPECT_DEATH(Time(0, 0).ToString(17), "");
}

TEST(TimeText, AnUnknownOptionFailsItsAssertion)
{
    // Static, because a lambda that converts to a plain function pointer cannot capture a local.
    static std::string failure;
    const auto previous =
        SetAssertionHandler([](const char* expression, const char*, const char*, uint32_t) { failure = expression; });
    // This handler returns, so ToString carries on after the failed assertion and must give an
    // empty text.
    EXPECT_EQ(Time(0, 0).ToString(48), "");
    SetAssertionHandler(previous);
    EXPECT_EQ(failure, "\"Unknown display option\"");
}

} // namespace
} // namespace zebbase
