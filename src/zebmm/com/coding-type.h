// The host's names for media: its coding number of a media sub type, and the 16-byte media identifier that a stream
// item carries. Plain functions; any thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "zebmm/media/media-sub-type.h"

namespace zebmm {

namespace com {

// The host's coding number; 5 for every value that the table doesn't list with another.
std::uint32_t MediaSubTypeToCoding(std::uint32_t mst) noexcept;

} // namespace com

struct CodingType {
    // The media identifier of the sub type, or the all-zero identifier for a value that has none.
    static GUID FromMediaSubType(std::uint32_t mst) noexcept;

    // Stream items that carry no frame of a sub type: the two gap markers and the companion record of a video frame.
    static const GUID GapStart;
    static const GUID GapEnd;
    static const GUID MetaFrame;
};

} // namespace zebmm
