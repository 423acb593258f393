// Maps the RTP timestamps of one stream to zebbase::Time. A reference is anchored on the current time at its first
// use and moved along with the stream, so that timestamps keep converting across any number of 32-bit wraps. Its owner
// (a de-encapsulator or the streaming client's clock manager) uses it from one thread at a time; it has no lock.
#pragma once

#include "zebbase/time/time.h"

#include <cstdint>

namespace zebmm::rtp {

struct ClockReference {
    zebbase::Time referenceTime;         // undefined until the first conversion
    std::int64_t referenceTimestamp = 0; // widened; moves in steps of 2^30 and may leave the 32-bit range
    double speed = 1.0;

    // The time of a 32-bit RTP timestamp on a clock of unitsPerMs units a millisecond (never 0).
    zebbase::Time ToTime(std::uint64_t timestamp, std::uint32_t unitsPerMs);
    void Reset() { *this = ClockReference{}; }
};

// The clock reference as its owner hands it to a de-encapsulator.
struct ClockReferenceSetting {
    zebbase::Time time;
    std::uint32_t timestamp = 0;
    double speedPercent = 100.0;
    bool isSet = false;
};

} // namespace zebmm::rtp
