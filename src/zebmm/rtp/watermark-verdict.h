// The verdict of the stream stamping on a video packet, a frame or an interval, and the property bit of a frame that
// carries it. Plain values.
#pragma once

#include <cstdint>

namespace zebmm::rtp {

enum class Watermark : std::uint32_t {
    NotSet = 0,
    NotValid = 1,
    Valid = 2, // the legacy checksum matched
    HashValid = 3,
    SignedHashValid = 4,
};

// The frame property bit of a verdict; 0 for NotSet and for values outside the enumeration.
std::uint32_t WatermarkFlag(Watermark verdict);

} // namespace zebmm::rtp
