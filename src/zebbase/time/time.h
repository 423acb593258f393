// The one time type of the system, a point in time or a duration in ticks of the 90 kHz clock of video transport,
// and the process clock Now. Times are plain values; Now runs on any thread without a lock, and Calibrate, which the
// core object calls when the host starts it, is serialised by a mutex of its own.
#pragma once

#include "zebbase/time/time-fields.h"

#include <cstdint>
#include <limits>
#include <string>

namespace zebbase {

template <typename Char>
class CharStream;

// The value stands for the interval [ticks - uncertainty, ticks + uncertainty]. As a point in time, tick 0 is
// 2000-01-01 00:00:00 UTC. tzOffsetMinutes serves local-time output only.
class Time {
public:
    static constexpr int64_t TicksPerMillisecond = 90;
    static constexpr int64_t TicksPerSecond = 90'000;
    static constexpr int64_t UndefinedTicks = std::numeric_limits<int64_t>::min();
    static constexpr int64_t MinusInfinityTicks = UndefinedTicks + 1;
    static constexpr int64_t PlusInfinityTicks = std::numeric_limits<int64_t>::max();

    // Display options of ToStream.
    static constexpr uint32_t Plain = 0;          // 2000-01-01 00:00:00.000Z
    static constexpr uint32_t Iso8601 = 1;        // 2000-01-01T00:00:00.000Z
    static constexpr uint32_t Rfc1123 = 2;        // Sat, 01 Jan 2000 00:00:00 GMT
    static constexpr uint32_t Basic = 4;          // 20000101T000000.000Z
    static constexpr uint32_t LocalWithZone = 16; // 2000-01-01 01:00:00.000+0100
    static constexpr uint32_t Local = 32;         // 2000-01-01 01:00:00.000

    int64_t ticks = UndefinedTicks;
    uint32_t uncertainty = 0;
    int64_t tzOffsetMinutes = 0;

    constexpr Time() = default;
    constexpr Time(int64_t ticks, uint32_t uncertainty, int64_t tzOffsetMinutes = 0)
        : ticks(ticks), uncertainty(uncertainty), tzOffsetMinutes(tzOffsetMinutes)
    {}

    static constexpr Time Undefined() { return {}; }
    static constexpr Time MinusInfinity() { return {MinusInfinityTicks, 0}; }
    static constexpr Time PlusInfinity() { return {PlusInfinityTicks, 0}; }

    // Each tests whether the interval reaches the special value, in this order.
    bool IsUndefined() const;
    bool IsMinusInfinity() const;
    bool IsPlusInfinity() const;
    bool IsInfinite() const { return IsMinusInfinity() || IsPlusInfinity(); }
    bool IsSpecial() const { return IsUndefined() || IsInfinite(); }

    static Time FromMilliseconds(int64_t milliseconds, uint32_t uncertaintyMs = 0);
    // A count of a clock of unitsPerMs units a millisecond, such as an RTP clock. The uncertainty is in units of that
    // clock and is rounded down to a multiple of 90. With 0 units per millisecond the result is undefined.
    static Time FromUnits(int64_t count, uint32_t unitsPerMs, uint32_t uncertainty = 0);
    // Rounded to the nearest multiple of 18 ticks (0.2 ms).
    static Time FromSeconds(double seconds, uint32_t uncertaintyMs = 0);
    static Time FromUnixSeconds(double seconds);
    static Time SystemNow();

    // The process clock: the system's millisecond counter, based on the last calibration. It follows no later change
    // of the system clock, and must be called at least once every 49.7 days to notice the counter's wraps.
    static Time Now();
    // The clock value is given in units of unitsPerMs a millisecond since 2000-01-01 00:00:00 UTC. With 0 units the
    // system clock serves instead.
    static void Calibrate(int64_t value, uint32_t unitsPerMs);

    int64_t ToMilliseconds() const;
    double ToSeconds() const;
    int64_t To100Nanoseconds() const;
    double ToDATE() const;
    // False for the special values and for times outside the range of FILETIME.
    bool ToSystemTime(TimeFields& fields, bool local) const;

    CharStream<char>& ToStream(CharStream<char>& stream, uint32_t option = Plain) const;
    std::string ToString(uint32_t option = Plain) const;

    // An undefined operand makes the result undefined. Otherwise an infinite left side stays, an infinite right side
    // is taken over, and sums that leave the range become the infinities.
    Time& operator+=(const Time& other);
    Time& operator-=(const Time& other);

    // Times are equal when their intervals touch or overlap; the time zone plays no part.
    friend bool operator!=(const Time& a, const Time& b);
    friend bool operator==(const Time& a, const Time& b) { return !(a != b); }
    // a lies wholly before b. Two Times of which neither is before the other are equivalent as keys.
    friend bool operator<(const Time& a, const Time& b);
};

inline Time operator+(Time a, const Time& b)
{
    return a += b;
}

inline Time operator-(Time a, const Time& b)
{
    return a -= b;
}

} // namespace zebbase
