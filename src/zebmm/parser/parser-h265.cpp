/*
 * Walks a finished frame, a row of NAL units each behind a 4-byte length, and reads as much of
 * each as the depth setting asks for. The start of a unit is copied without its emulation
 * prevention bytes into one shared buffer, which goes to the parser of its type. Slices and the
 * unit list are cleared with each frame; stored parameter sets are not, so a frame of slices alone
 * can still be resolved. Frame type and both forms of the format are answered from this state, so
 * ParseFrame has to come first.
 */
#include "zebmm/parser/parser-h265.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/rtp/big-endian.h"

#include <algorithm>
#include <cstring>

namespace zebmm {
namespace {

using namespace h265;

constexpr std::uint64_t kLengthFieldSize = 4;
constexpr std::uint64_t kHeaderSize = 2;
constexpr std::uint32_t kDepthSeiOnly = 0;
constexpr std::uint32_t kDepthThroughVui = 1;

bool IsSlice(std::uint32_t type)
{
    return type <= RASL_R || IsIrap(type);
}

bool IsSei(std::uint32_t type)
{
    return type == PREFIX_SEI_NUT || type == SUFFIX_SEI_NUT;
}

// Least significant byte first whatever the host's order, and byte by byte because Serialize
// writes at unaligned offsets: 0x12345678 becomes 78 56 34 12.
void PutU32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// Euclid's method: 1920 and 1080 leave the remainders 840, 240, 120, then 0, so 120 is returned.
std::uint32_t Gcd(std::uint32_t a, std::uint32_t b)
{
    while (b != 0) {
        const auto r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Table E.1 of H.265: sample aspect ratios by aspect_ratio_idc 1 to 16.
constexpr std::uint32_t kSampleAspect[17][2] = {
    {1, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};
constexpr std::uint32_t kExtendedSar = 255;
constexpr std::uint32_t kUnspecified = 2;

// One row translates a code of the stream into the number zebmm::VideoFormat uses for it. Codes
// may share a value, as 5 and 6 do in kMatrices, so the tables cannot be read backwards.
struct ColourCode {
    std::uint32_t code;
    std::uint32_t value;
};
constexpr ColourCode kPrimaries[] = {{1, 2}, {4, 4}, {5, 0}, {6, 1}, {7, 5}, {9, 3}};
constexpr ColourCode kTransfers[] = {{1, 0}, {7, 1}, {13, 2}, {14, 3}, {15, 4}};
constexpr ColourCode kMatrices[] = {{1, 1}, {5, 0}, {6, 0}, {7, 3}, {9, 2}, {10, 2}};

// An unspecified or unlisted code leaves field as it was, so the caller's earlier value serves as
// the default; an unlisted one is logged as well.
template <std::size_t N>
void MapColour(const ColourCode (&table)[N], std::uint32_t code, std::uint32_t& field, const char* what)
{
    if (code == kUnspecified)
        return;
    for (const auto& entry : table) {
        if (entry.code == code) {
            field = entry.value;
            return;
        }
    }
    ZEBBASE_LOG(2, "Specified " << what << " (" << code << ") not supported, using defaults.");
}

} // namespace

namespace h265 {

bool VideoFormat::SetNalUnitData(std::uint32_t type, const std::uint8_t* bytes, std::size_t size)
{
    auto* target = type == VPS_NUT ? &vps : type == SPS_NUT ? &sps : type == PPS_NUT ? &pps : nullptr;
    if (!target)
        return false;
    // A second unit of the same type in a frame replaces the first.
    target->assign(bytes, bytes + size);
    return true;
}

bool VideoFormat::Serialize(std::uint8_t (&data)[kSerializedSize]) const
{
    constexpr std::size_t kTailSize = 80;
    // At most 256 - 3 - 80 = 173 bytes of units fit. That bound also keeps each size within the
    // single byte written for it below.
    if (vps.size() + sps.size() + pps.size() > kSerializedSize - 3 - kTailSize)
        return false;
    std::size_t k = 0;
    for (const auto* unit : {&vps, &sps, &pps}) {
        data[k++] = static_cast<std::uint8_t>(unit->size());
        std::copy(unit->begin(), unit->end(), data + k);
        k += unit->size();
    }
    // The tail begins right after the last unit, so its place moves with the sizes: units of 100
    // bytes together put it at 103 to 182. Bytes behind it stay as the caller had them.
    const auto& profile = profileTierLevel.general;
    PutU32(data + k, profile.profile_space);
    data[k + 4] = profile.tier_flag;
    PutU32(data + k + 5, profile.profile_idc);
    std::copy(std::begin(profile.profile_compatibility_flag), std::end(profile.profile_compatibility_flag),
              data + k + 9);
    const Flag flags[] = {profile.progressive_source_flag,        profile.interlaced_source_flag,
                          profile.non_packed_constraint_flag,     profile.frame_only_constraint_flag,
                          profile.max_12bit_constraint_flag,      profile.max_10bit_constraint_flag,
                          profile.max_8bit_constraint_flag,       profile.max_422chroma_constraint_flag,
                          profile.max_420chroma_constraint_flag,  profile.max_monochrome_constraint_flag,
                          profile.intra_constraint_flag,          profile.one_picture_only_constraint_flag,
                          profile.lower_bit_rate_constraint_flag, profile.inbld_flag};
    std::copy(std::begin(flags), std::end(flags), data + k + 41);
    PutU32(data + k + 55, profileTierLevel.general_level_idc);
    PutU32(data + k + 59, min_spatial_segmentation_idc);
    PutU32(data + k + 63, chroma_format_idc);
    PutU32(data + k + 67, BitDepthY);
    PutU32(data + k + 71, BitDepthC);
    PutU32(data + k + 75, numSubLayers);
    data[k + 79] = temporalIdNesting;
    return true;
}

} // namespace h265

bool ParserH265::ParseFrame(const std::shared_ptr<AppendableEncodedFrame>& frame)
{
    m_slices.clear();
    m_nalUnits.clear();
    m_format.Reset();
    const auto reader = frame && frame->data ? frame->data->CreateReadableStream() : zebbase::io::ReaderPtr{};
    // A frame without data passes as one without units: GetFormat then returns false and
    // GetFrameType eftP.
    if (!reader) {
        CaptureFormat(frame);
        return true;
    }
    auto& stream = *reader.Get<zebbase::io::IReadableRawDataStream>();
    const auto& position = *reader.Get<zebbase::io::IRandomAccessRawDataStream>();
    const auto frameType = static_cast<EncodedFrameType>(frame->type);
    std::uint8_t length[kLengthFieldSize];
    // Fewer than four bytes left end the walk without an error.
    while (stream.Read(length, sizeof length) == sizeof length) {
        // FD_NUT holds the place until ParseNalu has read the header. The reference taken next
        // stays valid only as long as nothing is added to m_nalUnits during the parse.
        m_nalUnits.push_back({FD_NUT, position.GetPosition(), rtp::ReadU32(length)});
        auto& unit = m_nalUnits.back();
        if (!ParseNalu(unit, stream, frameType))
            return false;
        // The next length field follows the unit, wherever its reading stopped; the reader moves only forward.
        const auto end = unit.offset + unit.length;
        // Happens when the length is shorter than what had to be read: with length 0 the first
        // header byte already lies beyond the end.
        if (position.GetPosition() > end)
            return false;
        stream.Skip(static_cast<std::size_t>(end - position.GetPosition()));
    }
    CaptureFormat(frame);
    return true;
}

// Units turned away here already have their type recorded, so GetFrameType and CaptureFormat still
// see them. With kDepthSeiOnly no slice header is read and GetFormat has none to go by; at the
// default depth the VPS is not parsed, yet its bytes are captured.
bool ParserH265::ReadsBeyondHeader(std::uint32_t type) const
{
    if (m_depth == kDepthSeiOnly)
        return IsSei(type);
    if (m_depth == kDepthThroughVui || m_depth == kDefaultDepth)
        return type != VPS_NUT && !IsSei(type);
    return true;
}

bool ParserH265::IsParsed(std::uint32_t type) const
{
    return IsSlice(type) || type == VPS_NUT || type == SPS_NUT || type == PPS_NUT || IsSei(type);
}

bool ParserH265::ParseNalu(NALUInfo& unit, zebbase::io::IReadableRawDataStream& stream, EncodedFrameType frameType)
{
    std::uint8_t header[kHeaderSize];
    if (stream.Read(header, 1) != 1)
        return false;
    // Behind one leading bit come six bits of type, then the layer ID across both bytes, then the
    // temporal ID plus 1: 42 01 in hex is type 33, an SPS, with layer 0 and temporal ID 0.
    const std::uint32_t type = (header[0] >> 1) & 0x3F;
    unit.type = static_cast<NalUnitType>(type);
    if (!ReadsBeyondHeader(type))
        return true;
    if (stream.Read(header + 1, 1) != 1)
        return false;
    const std::uint32_t layerId = ((header[0] & 1u) << 5) | (header[1] >> 3);
    const std::uint32_t temporalId = (header[1] & 7u) - 1;
    ZEBBASE_LOG(0, "Type " << type << " (layer ID: " << layerId << ", temporal ID: " << temporalId << ")");
    if (!IsParsed(type)) {
        ZEBBASE_LOG(1, "Unknown NALU type (" << type << ") -> Not parsing anything");
        return true;
    }
    const auto payloadLength = ReadNaluPayload(stream, unit.length);
    if (payloadLength < 0)
        return false;
    const auto payload =
        zebbase::io::RawInMemoryStream::CreateReader(m_payload, static_cast<std::uint64_t>(payloadLength));
    if (IsSei(type))
        return ParseSEI(frameType, payload);
    zebbase::io::BitReader reader(payload);
    if (IsSlice(type))
        return ParseSliceSegmentHeader(type, reader);
    // The unit goes along because CaptureFormat later looks the set up by the unit's
    // parameterSetId.
    if (type == SPS_NUT)
        return ParseSPS(reader, &unit);
    if (type == PPS_NUT)
        return ParsePPS(reader);
    return ParseVPS(reader);
}

std::int64_t ParserH265::ReadNaluPayload(zebbase::io::IReadableRawDataStream& stream, std::uint64_t length)
{
    // The first two payload bytes are copied without a test below, so both have to exist.
    if (length < kHeaderSize + 2)
        return -1;
    // A long unit is cut to its first kMaxPayloadRead bytes; ParseFrame skips the rest.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - kHeaderSize, kMaxPayloadRead));
    std::uint8_t raw[kMaxPayloadRead];
    if (stream.Read(raw, n) != n)
        return -1;
    // 7.4.2: an emulation_prevention_three_byte follows two zero bytes and precedes a byte of at most 3.
    std::size_t out = 0;
    m_payload[out++] = raw[0];
    m_payload[out++] = raw[1];
    bool dropped = false;
    for (std::size_t i = 2; i < n; ++i) {
        const auto b = raw[i];
        if (dropped && b > 3)
            return -1;
        // Looks at the raw bytes, not at the output: in 00 00 03 03 the second 3 follows 00 03 and
        // is kept, giving 00 00 03, while the two zeros in the output would have it dropped too.
        dropped = raw[i - 2] == 0 && raw[i - 1] == 0 && b == 3;
        if (!dropped)
            m_payload[out++] = b;
    }
    return static_cast<std::int64_t>(out);
}

EncodedFrameType ParserH265::GetFrameType()
{
    if (std::any_of(m_nalUnits.begin(), m_nalUnits.end(), [](const NALUInfo& unit) { return IsIrap(unit.type); }))
        return eftI;
    if (std::any_of(m_slices.begin(), m_slices.end(),
                    [](const SliceSegmentHeader& slice) { return slice.slice_type == 0; }))
        return eftB;
    return eftP;
}

// Runs after the whole walk, on a reader of its own, because the first one has moved past the
// units. They are visited in stream order, since the reader cannot go back.
void ParserH265::CaptureFormat(const std::shared_ptr<AppendableEncodedFrame>& frame)
{
    const auto reader = frame && frame->data ? frame->data->CreateReadableStream() : zebbase::io::ReaderPtr{};
    for (const auto& unit : m_nalUnits) {
        if (unit.type == SPS_NUT) {
            const auto sps = m_sps.find(unit.parameterSetId);
            if (sps != m_sps.end()) {
                const auto& set = sps->second;
                m_format.profileTierLevel = set.profileTierLevel;
                m_format.chroma_format_idc = set.chroma_format_idc;
                m_format.BitDepthY = set.BitDepthY;
                m_format.BitDepthC = set.BitDepthC;
                m_format.numSubLayers = set.sps_max_sub_layers;
                m_format.temporalIdNesting = set.sps_temporal_id_nesting_flag;
                m_format.min_spatial_segmentation_idc = 0;
                if (set.vui_parameters_present_flag == 1 && set.vui.bitstream_restriction_flag == 1)
                    m_format.min_spatial_segmentation_idc = set.vui.min_spatial_segmentation_idc;
            }
        }
        if (!reader || (unit.type != VPS_NUT && unit.type != SPS_NUT && unit.type != PPS_NUT))
            continue;
        // Only the bytes that are there: a last length field may claim more.
        auto& stream = *reader.Get<zebbase::io::IReadableRawDataStream>();
        const auto position = reader.Get<zebbase::io::IRandomAccessRawDataStream>()->GetPosition();
        if (position > unit.offset)
            continue;
        stream.Skip(static_cast<std::size_t>(unit.offset - position));
        std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(unit.length, stream.GetAvailable()));
        bytes.resize(stream.Read(bytes.data(), bytes.size()));
        m_format.SetNalUnitData(unit.type, bytes.data(), bytes.size());
    }
}

// Needs all three sets in the last frame itself. Sets stored from earlier frames do not count, so
// a frame of slices alone gives false and data stays untouched.
bool ParserH265::SerializeFormat(std::uint8_t (&data)[kSerializedFormatSize])
{
    if (m_format.vps.empty() || m_format.sps.empty() || m_format.pps.empty())
        return false;
    return m_format.Serialize(data);
}

// Follows the last slice to its PPS and on to its SPS, either of which may come from an earlier
// frame. Without slices format is left alone, with a missing set it is reset, and on success
// colour values that the stream does not state stay as the caller set them. The name is qualified
// because h265 has a VideoFormat too.
bool ParserH265::GetFormat(zebmm::VideoFormat& format) const
{
    if (m_slices.empty())
        return false;
    const auto& slice = m_slices.back();
    const auto pps = m_pps.find(slice.slice_pic_parameter_set_id);
    if (pps == m_pps.end()) {
        ZEBBASE_LOG(2, "Invalid frame in H.265 parser, received slice without corresponding PPS with id "
                           << slice.slice_pic_parameter_set_id);
        format = zebmm::VideoFormat{};
        return false;
    }
    const auto found = m_sps.find(pps->second.pps_seq_parameter_set_id);
    if (found == m_sps.end()) {
        ZEBBASE_LOG(2, "Invalid frame in H.265 parser, received slice without corresponding SPS with id "
                           << pps->second.pps_seq_parameter_set_id);
        format = zebmm::VideoFormat{};
        return false;
    }
    const auto& sps = found->second;
    const std::uint32_t subWidth = sps.SubWidthC;
    const std::uint32_t subHeight = sps.SubHeightC;
    format.cropLeft = subWidth * sps.conf_win_left_offset;
    format.cropTop = subHeight * sps.conf_win_top_offset;
    // For the height below, 4:2:0 with 1088 coded lines and a bottom offset of 4 gives 1088 - 2 *
    // 4 = 1080.
    format.width = sps.pic_width_in_luma_samples - subWidth * (sps.conf_win_left_offset + sps.conf_win_right_offset);
    format.height = sps.pic_height_in_luma_samples - subHeight * (sps.conf_win_top_offset + sps.conf_win_bottom_offset);
    switch (sps.chroma_format_idc) {
    case 0:
        format.chromaWidth = format.chromaHeight = 0;
        break;
    case 1:
        format.chromaWidth = format.width / 2;
        format.chromaHeight = format.height / 2;
        break;
    case 2:
        format.chromaWidth = format.width / 2;
        format.chromaHeight = format.height;
        break;
    case 3:
        format.chromaWidth = format.width;
        format.chromaHeight = format.height;
        break;
    default:
        break;
    }

    std::uint32_t sarWidth = 1;
    std::uint32_t sarHeight = 1;
    const auto& vui = sps.vui;
    if (sps.vui_parameters_present_flag == 1) {
        if (vui.aspect_ratio_idc >= 1 && vui.aspect_ratio_idc <= 16) {
            sarWidth = kSampleAspect[vui.aspect_ratio_idc][0];
            sarHeight = kSampleAspect[vui.aspect_ratio_idc][1];
        } else if (vui.aspect_ratio_idc == kExtendedSar) {
            sarWidth = vui.sar_width;
            sarHeight = vui.sar_height;
        }
    }
    // The shape of the picture, not of a sample: 720x576 with aspect_ratio_idc 2 gives 8640 to
    // 6336, reduced by 576 to 15 to 11.
    format.aspectNumerator = sarWidth * format.width;
    format.aspectDenominator = sarHeight * format.height;
    if (format.aspectDenominator != 0) {
        const auto gcd = Gcd(format.aspectNumerator, format.aspectDenominator);
        format.aspectNumerator /= gcd;
        format.aspectDenominator /= gcd;
    }
    const auto& profile = sps.profileTierLevel.general;
    // Progressive wins when both flags are 1, and an absent flag counts as 0 instead of passing
    // its 2 on.
    format.interlaced = profile.progressive_source_flag == 1 ? 0 : profile.interlaced_source_flag == 1 ? 1 : 0;

    if (sps.vui_parameters_present_flag != 1 || vui.video_signal_type_present_flag != 1)
        return true;
    format.range = vui.video_full_range_flag == 1 ? 0 : 1;
    if (vui.colour_description_present_flag != 1)
        return true;
    MapColour(kPrimaries, vui.colour_primaries, format.primaries, "color primaries");
    MapColour(kTransfers, vui.transfer_characteristics, format.transfer, "transfer function");
    MapColour(kMatrices, vui.matrix_coeffs, format.matrix, "luma coefficients");
    return true;
}

} // namespace zebmm
