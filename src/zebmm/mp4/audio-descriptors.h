// MPEG-4 audio descriptors (ISO/IEC 14496-3 1.6.2.1): the sampling frequencies that samplingFrequencyIndex names.
// Plain functions.
#pragma once

#include <cstdint>

namespace zebmm::mp4 {

constexpr std::uint32_t kLastSamplingFrequencyIndex = 12;

// 96000 for index 0 down to 7350 for index 12; 0 for the reserved and escape indices 13 to 15 and beyond.
std::uint32_t GetSamplingFrequencyFromIndex(std::uint32_t index);

} // namespace zebmm::mp4
