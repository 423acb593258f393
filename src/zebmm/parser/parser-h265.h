// Reads the NAL units of one H.265 access unit, as the H.265 de-encapsulator writes it (each unit behind a 4-byte
// big-endian length, emulation prevention still in), and tells which kind of picture it carries. Parameter sets are
// kept by id across frames, so that the slices of later frames can be read. The parse depth, fixed at construction,
// says how far it reads: 2 (the default) reads the parameter sets and slice headers up to slice_type; 0 reads only
// the frame-based metadata of SEI messages; 1 reads the parameter sets through the VUI; any other value reads all.
// One thread uses a parser at a time; it has no lock.
#pragma once

#include "zebbase/io/bit-reader.h"
#include "zebbase/io/raw-in-memory-stream.h"
#include "zebmm/parser/h265-syntax.h"
#include "zebmm/parser/parser-base.h"

#include <list>
#include <map>
#include <vector>

namespace zebmm {

class ParserH265 : public ParserBase<Video> {
public:
    static constexpr std::uint32_t kDefaultDepth = 2;
    static constexpr std::size_t kMaxPayloadRead = 1024;

    struct NALUInfo {
        h265::NalUnitType type = h265::FD_NUT;        // until its header was read
        std::uint64_t offset = 0;                     // of its header in the frame data
        std::uint64_t length = 0;                     // its length field
        std::uint32_t parameterSetId = h265::kNotSet; // of a sequence parameter set that was stored
    };

    explicit ParserH265(std::uint32_t depth = kDefaultDepth) : m_depth(depth) {}

    // False when a NAL unit header or a parsed payload is cut short, or a slice refers to a parameter set not seen.
    bool ParseFrame(const std::shared_ptr<AppendableEncodedFrame>& frame) override;
    bool GetFormat(VideoFormat& format) const override;
    bool SerializeFormat(std::uint8_t (&data)[kSerializedFormatSize]) override;
    EncodedFrameType GetFrameType() override;
    const FrameBasedMetaData* GetFrameBasedMetaData() override { return &m_metaData; }

    const std::vector<NALUInfo>& NalUnits() const { return m_nalUnits; }
    const std::list<h265::SliceSegmentHeader>& Slices() const { return m_slices; }
    const std::map<std::uint32_t, h265::VideoParameterSet>& VideoParameterSets() const { return m_vps; }
    const std::map<std::uint32_t, h265::SeqParameterSet>& SequenceParameterSets() const { return m_sps; }
    const std::map<std::uint32_t, h265::PicParameterSet>& PictureParameterSets() const { return m_pps; }
    const h265::VideoFormat& CapturedFormat() const { return m_format; }

    // The readers of the syntax structures, over a payload without emulation prevention.
    bool ParseSPS(zebbase::io::BitReader& reader, NALUInfo* unit = nullptr);
    bool ParsePPS(zebbase::io::BitReader& reader);
    bool ParseVPS(zebbase::io::BitReader& reader);
    bool ParseSliceSegmentHeader(std::uint32_t type, zebbase::io::BitReader& reader);
    bool ParseSEI(EncodedFrameType frameType, const zebbase::io::ReaderPtr& stream);

private:
    bool ParseNalu(NALUInfo& unit, zebbase::io::IReadableRawDataStream& stream, EncodedFrameType frameType);
    bool ReadsBeyondHeader(std::uint32_t type) const;
    bool IsParsed(std::uint32_t type) const;
    // The first bytes of a payload with emulation prevention removed, in m_payload; its length, or -1 on a failure.
    std::int64_t ReadNaluPayload(zebbase::io::IReadableRawDataStream& stream, std::uint64_t length);
    void CaptureFormat(const std::shared_ptr<AppendableEncodedFrame>& frame);

    std::vector<NALUInfo> m_nalUnits;
    std::list<h265::SliceSegmentHeader> m_slices;
    std::map<std::uint32_t, h265::VideoParameterSet> m_vps;
    std::map<std::uint32_t, h265::SeqParameterSet> m_sps;
    std::map<std::uint32_t, h265::PicParameterSet> m_pps;
    std::uint32_t m_depth;
    FrameBasedMetaData m_metaData;
    h265::VideoFormat m_format;
    std::uint8_t m_payload[kMaxPayloadRead];
};

} // namespace zebmm
