/*
 * Turns media and frame type values into short log texts. Both stream operators go through
 * WriteName, which picks the Name overload by the enum's type and falls back to the number.
 */
#include "zebmm/media/media-sub-type.h"

#include "zebbase/text/char-stream.h"

namespace zebmm {
namespace {

const char* Name(MediaSubType value)
{
    // The labels match whole values, not bits: mstH264 | mstH265 is 130, matches no label and ends
    // at the null below.
    switch (value) {
    case mstNone:
        return "none";
    case mstH263:
        return "V/H.263";
    case mstH264:
        return "V/H.264";
    case mstMPEG2:
        return "V/MPEG2";
    case mstMPEG4:
        return "V/MPEG4";
    case mstJPEG:
        return "V/JPEG";
    case mstWavelet:
        return "V/Wavelet";
    case mstUncompressedVideo:
        return "V/Uncompressed";
    case mstH265:
        return "V/H.265";
    case mstPCMA:
        return "A/PCMA";
    case mstPCMU:
        return "A/PCMU";
    case mstG726:
        return "A/G726";
    case mstL16:
        return "A/L16";
    case mstUncompressedAudio:
        return "A/Uncompressed";
    case mstAudioMPEG4:
        return "A/MPEG4";
    case mstAudioMPEG2:
        return "A/MPEG2";
    case mstZEB:
        return "M/ZEB";
    case mstPicInfo_ZEB:
        return "M/PicInfo_ZEB";
    case mstAlarmTextExtension:
        return "M/AlarmTextExtension";
    case mstAuthenticityInfo:
        return "M/AuthenticityInfo";
    }
    return nullptr;
}

const char* Name(EncodedFrameType value)
{
    // Combined types have no name either: eftI | eftP is logged as 3.
    switch (value) {
    case eftUnknown:
        return "?";
    case eftI:
        return "I";
    case eftP:
        return "P";
    case eftB:
        return "B";
    case eftAudio:
        return "A";
    case eftMeta:
        return "M";
    case eftGapStart:
        return "start";
    case eftGapEnd:
        return "end";
    }
    return nullptr;
}

template <typename Value>
zebbase::CharStream<char>& WriteName(zebbase::CharStream<char>& stream, Value value)
{
    if (const char* name = Name(value))
        return stream << name;
    // The cast is essential: streaming the enum itself would choose the operator below, which
    // calls WriteName again without end.
    return stream << static_cast<std::uint32_t>(value);
}

} // namespace

zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, MediaSubType value)
{
    return WriteName(stream, value);
}

zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, EncodedFrameType value)
{
    return WriteName(stream, value);
}

} // namespace zebmm
