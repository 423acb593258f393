#include "zebbase/time/time.h"

#include "zebbase/platform/clock.h"

#include <cmath>
#include <numeric>

namespace zebbase {

namespace {

using Wide = __int128;

// 1970-01-01 00:00:00 UTC in ticks before 2000-01-01.
constexpr int64_t UnixEpochTicks = 85'201'632'000'000;
// 2000-01-01 in 100 ns units since 1601-01-01.
constexpr int64_t EpochInFileTime = 125'911'584'000'000'000;
// 1899-12-30, day 0 of an OLE Automation DATE, in ticks before 2000-01-01.
constexpr int64_t DateEpochTicks = 284'026'176'000'000;

bool IntervalReaches(const Time& time, int64_t value)
{
    const Wide low = Wide{time.ticks} - time.uncertainty;
    const Wide high = Wide{time.ticks} + time.uncertainty;
    return low <= value && high >= value;
}

// A tick count out of the range between the infinities becomes the infinity on its side.
int64_t SaturatedTicks(Wide ticks)
{
    if (ticks >= Time::PlusInfinityTicks)
        return Time::PlusInfinityTicks;
    if (ticks <= Time::MinusInfinityTicks)
        return Time::MinusInfinityTicks;
    return static_cast<int64_t>(ticks);
}

uint32_t SaturatedUncertainty(uint64_t uncertainty)
{
    return uncertainty > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(uncertainty);
}

// Special tick values, given as a count, stand for themselves.
bool IsSpecialCount(int64_t count)
{
    return count == Time::UndefinedTicks || count == Time::MinusInfinityTicks || count == Time::PlusInfinityTicks;
}

// The value of a special Time in a 64-bit result: the special tick values themselves.
bool SpecialResult(const Time& time, int64_t& result)
{
    if (time.IsUndefined())
        result = Time::UndefinedTicks;
    else if (time.IsMinusInfinity())
        result = Time::MinusInfinityTicks;
    else if (time.IsPlusInfinity())
        result = Time::PlusInfinityTicks;
    else
        return false;
    return true;
}

bool SpecialResult(const Time& time, double& result)
{
    if (time.IsUndefined())
        result = std::nan("");
    else if (time.IsMinusInfinity())
        result = -INFINITY;
    else if (time.IsPlusInfinity())
        result = INFINITY;
    else
        return false;
    return true;
}

} // namespace

bool Time::IsUndefined() const
{
    return IntervalReaches(*this, UndefinedTicks);
}

bool Time::IsMinusInfinity() const
{
    return IntervalReaches(*this, MinusInfinityTicks);
}

bool Time::IsPlusInfinity() const
{
    return IntervalReaches(*this, PlusInfinityTicks);
}

Time Time::FromMilliseconds(int64_t milliseconds, uint32_t uncertaintyMs)
{
    if (IsSpecialCount(milliseconds))
        return {milliseconds, 0};
    return {SaturatedTicks(Wide{milliseconds} * TicksPerMillisecond),
            SaturatedUncertainty(uint64_t{uncertaintyMs} * TicksPerMillisecond)};
}

Time Time::FromUnits(int64_t count, uint32_t unitsPerMs, uint32_t uncertainty)
{
    if (unitsPerMs == 0)
        return Undefined();
    if (IsSpecialCount(count))
        return {count, 0};
    const uint32_t roundedUncertainty = uncertainty - uncertainty % uint32_t{TicksPerMillisecond};
    // count * T / u is the quotient of count * (T / g) / (u / g) for any common divisor g: while the first product
    // fits, it takes one division, which an RTP timestamp's conversion for every packet is glad of.
    int64_t product = 0;
    if (!__builtin_mul_overflow(count, int64_t{TicksPerMillisecond}, &product) && product > MinusInfinityTicks &&
        product < PlusInfinityTicks)
        return {product / int64_t{unitsPerMs}, roundedUncertainty};
    const int64_t divisor = std::gcd(int64_t{TicksPerMillisecond}, int64_t{unitsPerMs});
    const int64_t multiplier = TicksPerMillisecond / divisor;
    const int64_t units = unitsPerMs / divisor;
    // A product that fits in 64 bits is divided there, which is the same and much cheaper than in 128. Large counts
    // are divided first, which keeps the original's rounding where the product would not fit.
    const bool fits = count > MinusInfinityTicks / multiplier && count < PlusInfinityTicks / multiplier;
    const Wide ticks = fits                                     ? Wide{count * multiplier / units}
                       : count < PlusInfinityTicks / multiplier ? Wide{count} * multiplier / units
                                                                : Wide{count / units} * multiplier;
    return {SaturatedTicks(ticks), roundedUncertainty};
}

Time Time::FromSeconds(double seconds, uint32_t uncertaintyMs)
{
    if (std::isnan(seconds))
        return Undefined();
    const double product = 1000.0 * seconds * 90.0;
    if (product >= 9.2e18)
        return PlusInfinity();
    if (product <= -9.2e18)
        return MinusInfinity();
    int64_t ticks = static_cast<int64_t>(product);
    // To the nearest multiple of 0.2 ms, halves away from zero.
    constexpr int64_t Step = 18;
    const int64_t remainder = ticks % Step;
    ticks -= remainder;
    if (remainder >= Step / 2)
        ticks += Step;
    else if (remainder <= -Step / 2)
        ticks -= Step;
    return {ticks, SaturatedUncertainty(uint64_t{uncertaintyMs} * TicksPerMillisecond + 9)};
}

Time Time::FromUnixSeconds(double seconds)
{
    Time time = FromSeconds(seconds, 0);
    if (time.IsSpecial())
        return time;
    return {SaturatedTicks(Wide{time.ticks} - UnixEpochTicks), 9};
}

Time Time::SystemNow()
{
    const Wide ticks = Wide{platform::SystemTime100ns()} * 9 / 1000 - UnixEpochTicks;
    return {SaturatedTicks(ticks), 0};
}

int64_t Time::ToMilliseconds() const
{
    int64_t result;
    if (SpecialResult(*this, result))
        return result;
    return ticks / TicksPerMillisecond;
}

double Time::ToSeconds() const
{
    double result;
    if (SpecialResult(*this, result))
        return result;
    return static_cast<double>(ticks) / 90.0 / 1000.0;
}

int64_t Time::To100Nanoseconds() const
{
    int64_t result;
    if (SpecialResult(*this, result))
        return result;
    const Wide value = ticks < PlusInfinityTicks / 1000 ? Wide{ticks} * 1000 / 9 : Wide{ticks / 9} * 1000;
    return SaturatedTicks(value);
}

double Time::ToDATE() const
{
    double result;
    if (SpecialResult(*this, result))
        return result;
    return static_cast<double>(Wide{ticks} + DateEpochTicks) / 90.0 / 86'400'000.0;
}

bool Time::ToSystemTime(TimeFields& fields, bool local) const
{
    if (IsSpecial())
        return false;
    Wide fileTime = Wide{To100Nanoseconds()} + EpochInFileTime;
    if (local)
        fileTime += Wide{tzOffsetMinutes} * 60 * 10'000'000;
    if (fileTime < 0 || fileTime >= (Wide{1} << 63))
        return false;
    return platform::FileTimeToFields(static_cast<uint64_t>(fileTime), fields);
}

Time& Time::operator+=(const Time& other)
{
    if (IsUndefined() || other.IsUndefined()) {
        ticks = UndefinedTicks;
        uncertainty = 0;
        return *this;
    }
    if (IsInfinite())
        return *this;
    if (other.IsInfinite()) {
        ticks = other.ticks;
        uncertainty = other.uncertainty;
        return *this;
    }
    ticks = SaturatedTicks(Wide{ticks} + other.ticks);
    uncertainty = SaturatedUncertainty(uint64_t{uncertainty} + other.uncertainty);
    return *this;
}

Time& Time::operator-=(const Time& other)
{
    if (IsUndefined() || other.IsUndefined()) {
        ticks = UndefinedTicks;
        uncertainty = 0;
        return *this;
    }
    if (IsInfinite())
        return *this;
    if (other.IsInfinite()) {
        ticks = other.IsPlusInfinity() ? MinusInfinityTicks : PlusInfinityTicks;
        uncertainty = 0;
        return *this;
    }
    ticks = SaturatedTicks(Wide{ticks} - other.ticks);
    uncertainty = SaturatedUncertainty(uint64_t{uncertainty} + other.uncertainty);
    return *this;
}

bool operator!=(const Time& a, const Time& b)
{
    return Wide{a.ticks} + a.uncertainty < Wide{b.ticks} - b.uncertainty ||
           Wide{b.ticks} + b.uncertainty < Wide{a.ticks} - a.uncertainty;
}

bool operator<(const Time& a, const Time& b)
{
    return Wide{a.ticks} + a.uncertainty < Wide{b.ticks} - b.uncertainty;
}

} // namespace zebbase
