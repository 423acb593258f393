/*
 * Converts a timestamp by its signed distance from a moving reference: the distance is reduced to
 * at most half a wrap, turned into a time span, divided by the speed and added to the reference
 * time. ToTime moves the reference as it goes, so timestamps have to come roughly in stream order.
 */
#include "zebmm/rtp/clock-reference.h"

#include <cmath>

namespace zebmm::rtp {
namespace {

constexpr std::int64_t kWrap = std::int64_t{1} << 32;
constexpr std::int64_t kHalfWrap = std::int64_t{1} << 31;
constexpr std::int64_t kStep = std::int64_t{1} << 30;

zebbase::Time DivideBySpeed(const zebbase::Time& span, double speed)
{
    // A negative speed turns an infinite span round; special values must not reach the arithmetic
    // below.
    if (speed < 0 && span.IsMinusInfinity())
        return zebbase::Time::PlusInfinity();
    if (speed < 0 && span.IsPlusInfinity())
        return zebbase::Time::MinusInfinity();
    if (span.IsSpecial() || speed == 1.0)
        return span; // at normal speed exactly, and without a division for each packet
    return {static_cast<std::int64_t>(static_cast<double>(span.ticks) / speed),
            static_cast<std::uint32_t>(static_cast<double>(span.uncertainty) / std::fabs(speed))};
}

zebbase::Time Span(std::int64_t units, std::uint32_t unitsPerMs, double speed)
{
    return DivideBySpeed(zebbase::Time::FromUnits(units, unitsPerMs, 0), speed);
}

} // namespace

zebbase::Time ClockReference::ToTime(std::uint64_t timestamp, std::uint32_t unitsPerMs)
{
    const auto rtpTimestamp = static_cast<std::int64_t>(timestamp & 0xFFFFFFFF);
    if (referenceTime.IsUndefined()) {
        const auto now = zebbase::Time::Now();
        referenceTime.ticks = now.ticks;
        referenceTime.uncertainty = now.uncertainty;
        referenceTimestamp = rtpTimestamp;
        speed = 1.0;
    }
    // The difference of two 32-bit timestamps, reduced into (-2^31, 2^31] however far the reference has moved.
    std::int64_t delta = (rtpTimestamp - referenceTimestamp) % kWrap;
    // From 0xFFFFFF00 to 0x100 the remainder is 512 - 2^32, which this makes 512.
    if (delta < 0)
        delta += kWrap;
    if (delta > kHalfWrap)
        delta -= kWrap;

    // Past a quarter wrap the reference follows by 2^30, which leaves at most 2^30 in delta and
    // keeps the next timestamps within half a wrap. Smaller distances leave it in place, so
    // rounding does not add up with each packet.
    if (delta < -kStep || delta > kStep) {
        const auto step = delta < 0 ? -kStep : kStep;
        referenceTime += Span(step, unitsPerMs, speed);
        referenceTimestamp += step;
        delta -= step;
    }
    const auto span = Span(delta, unitsPerMs, speed);
    if (referenceTime.IsInfinite())
        return referenceTime;
    if (span.IsInfinite())
        return span;
    return {referenceTime.ticks + span.ticks, referenceTime.uncertainty + span.uncertainty, 0};
}

} // namespace zebmm::rtp
