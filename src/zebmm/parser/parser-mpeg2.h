// Reads the headers of one MPEG-2 video picture (ISO/IEC 13818-2 6.2) as the MPEG-2 de-encapsulator writes it, each
// unit behind 00 00 01: the picture type, and the sequence's size, aspect ratio, frame rate and time code. Made for
// one frame and dropped after it; no lock.
#pragma once

#include "zebmm/parser/parser-base.h"

namespace zebmm {

class ParserMpeg2 : public ParserBase<Video> {
public:
    // Always true; what the frame lacks stays unset.
    bool ParseFrame(const std::shared_ptr<AppendableEncodedFrame>& frame) override;
    // False while no aspect ratio was read.
    bool GetFormat(VideoFormat& format) const override;
    EncodedFrameType GetFrameType() override { return m_frameType; }

    std::uint32_t TemporalReference() const { return m_temporalReference; }
    bool IsFieldPicture() const { return m_fieldPicture; }
    const zebbase::Time& TimeCode() const { return m_timeCode; }
    std::uint32_t FrameRateNumerator() const { return m_rateNumerator; }
    std::uint32_t FrameRateDenominator() const { return m_rateDenominator; }

private:
    void ReadHeader(std::uint8_t value, const std::uint8_t* bytes, std::size_t size);

    EncodedFrameType m_frameType = eftUnknown;
    std::uint32_t m_temporalReference = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_aspectNumerator = 0;
    std::uint32_t m_aspectDenominator = 0;
    std::uint32_t m_rateNumerator = 0;
    std::uint32_t m_rateDenominator = 1;
    bool m_fieldPicture = false;
    zebbase::Time m_timeCode;
};

} // namespace zebmm
