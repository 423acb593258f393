// The base of the video parsers, which read a finished frame back to tell its picture type and the stream's format.
// A parser belongs to one stream's de-encapsulator and is called from one thread at a time; it has no lock.
#pragma once

#include "zebmm/media/encoded-frame.h"
#include "zebmm/parser/frame-based-metadata.h"

#include <cstdint>
#include <memory>

namespace zebmm {

struct Video {};

struct VideoFormat {
    std::uint32_t width = 0; // inside the conformance window
    std::uint32_t height = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t chromaWidth = 0;
    std::uint32_t chromaHeight = 0;
    std::uint32_t reserved2 = 0;
    std::uint32_t cropLeft = 0;
    std::uint32_t cropTop = 0;
    std::uint32_t aspectNumerator = 0;
    std::uint32_t aspectDenominator = 0;
    std::uint8_t interlaced = 0;
    FrameBasedMetaData metadata;
    std::uint32_t matrix = 0;
    std::uint32_t range = 1; // 0 full, 1 limited
    std::uint32_t reserved3 = 0;
    std::uint32_t primaries = 0;
    std::uint32_t transfer = 0;
};

template <typename Kind>
class ParserBase;

template <>
class ParserBase<Video> {
public:
    static constexpr std::size_t kSerializedFormatSize = 256;

    virtual ~ParserBase() = default;
    virtual bool ParseFrame(const std::shared_ptr<AppendableEncodedFrame>& frame) = 0;
    virtual bool GetFormat(VideoFormat& format) const = 0;
    virtual bool SerializeFormat(std::uint8_t (&)[kSerializedFormatSize]) { return false; }
    virtual EncodedFrameType GetFrameType() { return eftUnknown; }
    // Only parsers that read frame-based metadata have it.
    virtual const FrameBasedMetaData* GetFrameBasedMetaData() { return nullptr; }
};

} // namespace zebmm
