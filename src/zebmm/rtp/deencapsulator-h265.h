// Turns an H.265 RTP stream (RFC 7798 without DONL: single NAL unit packets, aggregation packets and fragmentation
// units) into one frame per access unit, ended by the marker bit. Every NAL unit is written behind a 4-byte big-endian
// length with its 2-byte header rebuilt; end of sequence, end of bitstream and filler data are left out. The priority
// comes from the temporal ids, the type from the H.265 parser when the frame is complete. Called one packet at a time
// under the stream's lock.
#pragma once

#include "zebmm/parser/parser-h265.h"
#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {

class DeencapsulatorH265 : public DeencapsulatorBase {
public:
    struct NaluHeader {
        std::uint32_t type;
        std::uint32_t layerId;
        std::uint32_t temporalId; // a nuh_temporal_id_plus1 of 0 counts as 1

        static NaluHeader From(const std::uint8_t* bytes);
    };

    explicit DeencapsulatorH265(IEncodedFrameFactory* frameFactory,
                                std::uint32_t parseDepth = ParserH265::kDefaultDepth);

    // False while discarding.
    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    void PostProcessFrame(FramePtr& frame, const RtpPacket& packet) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

    const ParserH265& Parser() const { return m_parser; }

private:
    bool DeencapH265Packet(const RtpPacket& packet, Watermark verdict);
    bool ProcessFragmentationUnit(const std::uint8_t* fu, std::uint64_t length, const RtpPacket& packet,
                                  Watermark verdict, const NaluHeader& header);
    bool ProcessAggregationPacket(std::uint64_t length, const std::uint8_t* units);
    void AppendNalUnit(const NaluHeader& header, const std::uint8_t* data, std::uint64_t length);
    // An open fragmented unit that another unit interrupts: its frame is queued empty and broken, and a new frame,
    // broken too, begins.
    void RestartFrame(const RtpPacket& packet, Watermark verdict);
    void AppendToFrame(const std::uint8_t* data, std::uint64_t length);

    ParserH265 m_parser;
    std::uint64_t m_writeOffset = 0;
    bool m_fragmenting = false;
    std::uint32_t m_fuNalType = 0;
    std::uint64_t m_fuLengthOffset = 0;
    std::uint64_t m_fuNalSize = 0;
    bool m_fuSkipped = false;
};

} // namespace zebmm::rtp
