/*
 * Maps a sampling frequency index to its frequency through a table whose last entry must stay at
 * kLastSamplingFrequencyIndex.
 */
#include "zebmm/mp4/audio-descriptors.h"

namespace zebmm::mp4 {

std::uint32_t GetSamplingFrequencyFromIndex(std::uint32_t index)
{
    static constexpr std::uint32_t frequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                    22050, 16000, 12000, 11025, 8000,  7350};
    return index <= kLastSamplingFrequencyIndex ? frequencies[index] : 0;
}

} // namespace zebmm::mp4
