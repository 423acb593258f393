// The value sets that every encoded frame carries: what kind of media it holds and what kind of frame it is, with the
// names that log lines give them. Plain values; any thread may use them.
#pragma once

#include <cstdint>

namespace zebbase {
template <typename Char>
class CharStream;
}

namespace zebmm {

// One bit per value: video in the low bits, audio from 0x10000, metadata in the top nibble.
enum MediaSubType : std::uint32_t {
    mstNone = 0,
    mstH263 = 1,
    mstH264 = 2,
    mstMPEG2 = 4,
    mstMPEG4 = 8,
    mstJPEG = 16,
    mstWavelet = 32,
    mstUncompressedVideo = 64,
    mstH265 = 128,
    mstPCMA = 0x10000,
    mstPCMU = 0x20000,
    mstG726 = 0x40000,
    mstL16 = 0x80000,
    mstUncompressedAudio = 0x100000,
    mstAudioMPEG4 = 0x400000,
    mstAudioMPEG2 = 0x800000,
    mstZEB = 0x10000000,
    mstPicInfo_ZEB = 0x20000000,
    mstAlarmTextExtension = 0x40000000,
    mstAuthenticityInfo = 0x80000000,
};

enum EncodedFrameType : std::uint32_t {
    eftUnknown = 0,
    eftI = 1,
    eftP = 2,
    eftB = 4,
    eftAudio = 0x10000,
    eftMeta = 0x1000000,
    eftGapStart = 0x40000000,
    eftGapEnd = 0x80000000,
};

// A frame whose type has one of these bits is a gap marker, which holds no media.
constexpr std::uint32_t eftGapMask = 0xC0000000;

// The text of the value, or its unsigned decimal number when it has none.
zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, MediaSubType value);
zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, EncodedFrameType value);

} // namespace zebmm
