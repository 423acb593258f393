// The readers of the H.265 parameter sets and slice segment header (ITU-T H.265 7.3.2, 7.3.3, 7.3.4, 7.3.6.1, 7.3.7
// and Annex E), as far as the parser's depth asks.

#include "zebmm/parser/parser-h265.h"

#include "zebbase/log/log-statement.h"

namespace zebmm {
namespace {

using namespace h265;
using zebbase::io::BitReader;

// At this depth an SPS is read through its VUI, a PPS gives just its two ids, and a slice header
// ends once its PPS and SPS are found.
constexpr std::uint32_t kDepthThroughVui = 1;
// At this depth an SPS is read up to its coding block sizes and a PPS up to
// num_extra_slice_header_bits, which is what a slice header needs to reach slice_type. A depth
// other than these two reads both sets on to their extension flags.
constexpr std::uint32_t kDepthToSliceType = 2;

// The standard's bounds, which keep a set's reading from growing without limit; beyond them the rest is not read.
constexpr std::uint32_t kMaxSpsId = 15;
constexpr std::uint32_t kMaxPpsId = 63;
// Bounds width and height in luma samples. AddressBits multiplies the two sizes in blocks, so this
// also limits that product.
constexpr std::uint64_t kMaxPictureSize = 65535;
// A coding tree block is at most 64 samples wide (2^6). The bound also keeps the shifts in
// AddressBits far below 64.
constexpr std::uint64_t kMaxCtbLog2Size = 6;
constexpr std::uint64_t kMaxPocLsbBits = 16;
constexpr std::uint32_t kMaxShortTermSets = 64;
// Applied to the negative and the positive pictures separately in an explicitly coded set, and to
// their sum in a predicted one.
constexpr std::uint32_t kMaxPicturesOfSet = 16;
// 7.4.8: delta_poc_s0_minus1 and delta_poc_s1_minus1 lie in 0 to 2^15 - 1.
constexpr std::uint32_t kMaxDeltaPocMinus1 = 32767;
constexpr std::uint32_t kMaxLongTermPictures = 32;
constexpr std::uint32_t kMaxCpbs = 32;
constexpr std::uint32_t kMaxTiles = 64;
constexpr std::uint32_t kMaxLayerSets = 1024;
constexpr std::uint32_t kMaxHrdParameters = 1024;

Flag ReadFlag(BitReader& reader)
{
    return static_cast<Flag>(reader.ReadBits(1));
}

// Signed Exp-Golomb mapping: odd codes are positive and even ones negative or zero, so 0, 1, 2, 3,
// 4 become 0, 1, -1, 2, -2. The code is widened to 64 bits so that k + 1 cannot wrap.
std::int32_t ReadSE(BitReader& reader)
{
    const std::int64_t k = reader.ReadUE();
    return static_cast<std::int32_t>(k % 2 ? (k + 1) / 2 : -(k / 2));
}

// Undoes the "minus N" coding of a field. The sum is unsigned and wraps, so the largest 32-bit
// value plus 1 gives 0; a count of 0 then makes the loops below run zero times.
std::uint32_t Plus(std::uint32_t value, std::uint32_t constant)
{
    return value + constant;
}

// Yields a zero value past the end. The derivation of a predicted set needs this because its flag
// vectors stay shorter than expected when the reader fails midway.
template <typename T>
T At(const std::vector<T>& values, std::size_t index)
{
    return index < values.size() ? values[index] : T{};
}

// Consumes 88 bits whichever branches are taken: 8 for space, tier and idc, 32 compatibility
// flags, 4 source flags, 43 constraint or reserved bits, and a last one. Later fields are misread
// if a branch changes that sum.
Profile ReadProfile(BitReader& reader)
{
    Profile profile;
    profile.profile_space = reader.ReadBits(2);
    profile.tier_flag = ReadFlag(reader);
    profile.profile_idc = reader.ReadBits(5);
    for (auto& flag : profile.profile_compatibility_flag)
        flag = ReadFlag(reader);
    profile.progressive_source_flag = ReadFlag(reader);
    profile.interlaced_source_flag = ReadFlag(reader);
    profile.non_packed_constraint_flag = ReadFlag(reader);
    profile.frame_only_constraint_flag = ReadFlag(reader);
    // True if the profile itself or one of its compatibility flags lies in first to last. A stream
    // with profile_idc 1 that also sets compatibility flag 4 therefore counts for the range 4 to
    // 7.
    const auto compatibleWith = [&](std::uint32_t first, std::uint32_t last) {
        if (profile.profile_idc >= first && profile.profile_idc <= last)
            return true;
        for (auto j = first; j <= last; ++j)
            if (profile.profile_compatibility_flag[j] == 1)
                return true;
        return false;
    };
    // Both branches take 43 bits: nine flags and 34 reserved bits here, 43 reserved bits in the
    // other. The order of the pointers in the list is the order of the flags in the stream.
    if (compatibleWith(4, 7)) {
        for (auto* flag :
             {&profile.max_12bit_constraint_flag, &profile.max_10bit_constraint_flag, &profile.max_8bit_constraint_flag,
              &profile.max_422chroma_constraint_flag, &profile.max_420chroma_constraint_flag,
              &profile.max_monochrome_constraint_flag, &profile.intra_constraint_flag,
              &profile.one_picture_only_constraint_flag, &profile.lower_bit_rate_constraint_flag})
            *flag = ReadFlag(reader);
        reader.ReadBits(32);
        reader.ReadBits(2);
    } else {
        reader.ReadBits(32);
        reader.ReadBits(11);
    }
    // The bit is present in both cases; it just has no meaning outside these profiles and is
    // skipped there.
    if (compatibleWith(1, 5))
        profile.inbld_flag = ReadFlag(reader);
    else
        reader.ReadBits(1);
    return profile;
}

// 7.3.3 with n sub-layers.
ProfileTierLevel ReadProfileTierLevel(bool profilePresent, std::uint32_t n, BitReader& reader)
{
    ProfileTierLevel level;
    if (profilePresent)
        level.general = ReadProfile(reader);
    level.general_level_idc = reader.ReadBits(8);
    // The highest sub-layer has no flags of its own, since the general values describe it. Writing
    // i + 1 < n instead of i < n - 1 avoids an unsigned wrap for n = 0.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        level.sub_layer_profile_present_flag.push_back(ReadFlag(reader));
        level.sub_layer_level_present_flag.push_back(ReadFlag(reader));
    }
    // Alignment bits fill the flag pairs up to eight. With n = 3, two pairs were read and six more
    // are skipped, 16 bits in all; with n = 1 there is neither flag nor padding.
    if (n > 1)
        for (auto i = n - 1; i < 8; ++i)
            reader.ReadBits(2);
    // The flags of all these sub-layers come before the first profile, hence a second loop. The
    // two result vectors hold present entries only, so their index is not the sub-layer number
    // when a flag is 0.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        if (level.sub_layer_profile_present_flag[i] == 1)
            level.sub_layer_profiles.push_back(ReadProfile(reader));
        if (level.sub_layer_level_present_flag[i] == 1)
            level.sub_layer_level_idc.push_back(reader.ReadBits(8));
    }
    return level;
}

// The three ordering vectors of a VPS or SPS: for every sub-layer, or only the highest.
void ReadOrdering(BitReader& reader, Flag present, std::uint32_t maxSubLayersMinus1,
                  std::vector<std::uint32_t>& buffering, std::vector<std::uint32_t>& reorder,
                  std::vector<std::uint32_t>& latency)
{
    // With maxSubLayersMinus1 = 2, a present flag of 1 gives three entries for sub-layers 0 to 2,
    // and a flag of 0 gives a single entry that stands for the highest. The vectors' size tells
    // the cases apart, so index them with care.
    for (auto i = present == 1 ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1 && !reader.HasError(); ++i) {
        buffering.push_back(Plus(reader.ReadUE(), 1));
        reorder.push_back(reader.ReadUE());
        // Kept in its coded "plus 1" form, unlike the buffering value above, which has its 1
        // added.
        latency.push_back(reader.ReadUE());
    }
}

// Reads one list as coded. The deltas are not summed into coefficients, and a list predicted from
// another keeps just the reference to it.
ScalingList ReadScalingList(std::uint32_t sizeId, BitReader& reader)
{
    ScalingList list;
    list.scaling_list_pred_mode_flag = ReadFlag(reader);
    // A flag of 0 means the list copies another one or the default, so no coefficients follow in
    // the stream.
    if (list.scaling_list_pred_mode_flag == 0) {
        list.scaling_list_pred_matrix_id_delta = reader.ReadUE();
        return list;
    }
    // The count is 16 for sizeId 0 and 64 for sizeId 1; sizes 2 and 3 would give 256 and 1024 but
    // are coded as 64 values that get upsampled, hence the cap.
    const auto coefNum = std::min(64u, 1u << (4 + 2 * sizeId));
    // The upsampled sizes carry their DC value separately, coded as an offset from 8.
    if (sizeId > 1)
        list.dc_coef = ReadSE(reader) + 8;
    for (std::uint32_t i = 0; i < coefNum && !reader.HasError(); ++i)
        list.scaling_list_delta_coef.push_back(ReadSE(reader));
    return list;
}

void ReadScalingListData(ScalingLists& lists, BitReader& reader)
{
    // For sizeId 3 the step of 3 visits matrixId 0 and 3 alone, so 6 + 6 + 6 + 2 = 20 lists are
    // read and the other four entries of the last row keep their defaults.
    for (std::uint32_t sizeId = 0; sizeId < 4; ++sizeId)
        for (std::uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
            lists.lists[sizeId][matrixId] = ReadScalingList(sizeId, reader);
}

// 7.3.7 and the derivation of 7.4.8. False when the set refers to one that does not exist or exceeds the bounds.
bool ReadShortTermRefPicSet(std::uint32_t stRpsIdx, std::uint32_t num, const std::vector<ShortTermRefPicSet>& earlier,
                            BitReader& reader, ShortTermRefPicSet& set)
{
    // The first set has nothing to be predicted from, so its flag is not in the stream and must
    // not be read.
    set.inter_ref_pic_set_prediction_flag = stRpsIdx == 0 ? 0 : ReadFlag(reader);
    if (set.inter_ref_pic_set_prediction_flag == 1) {
        // delta_idx is coded just for the set with index num, the one a slice header carries. A
        // set inside the SPS is predicted from its direct predecessor.
        set.delta_idx = stRpsIdx == num ? Plus(reader.ReadUE(), 1) : 1;
        // With stRpsIdx = 3, delta_idx may be 1 to 3, which selects set 2, 1 or 0. The first test
        // guards the subtraction against wrapping; the second catches a delta_idx that wrapped to
        // 0 and an earlier list that is too short.
        if (set.delta_idx > stRpsIdx || stRpsIdx - set.delta_idx >= earlier.size())
            return false;
        const auto& ref = earlier[stRpsIdx - set.delta_idx];
        set.delta_rps_sign = ReadFlag(reader);
        set.abs_delta_rps = Plus(reader.ReadUE(), 1);
        // The 64-bit type keeps the sign change and the sums below from overflowing, since
        // abs_delta_rps can take the full 32-bit range.
        const std::int64_t deltaRps = set.delta_rps_sign == 1 ? -std::int64_t{set.abs_delta_rps} : set.abs_delta_rps;
        const auto refNegative = ref.NumNegativePics;
        const auto refPositive = ref.NumPositivePics;
        const auto refDeltas = ref.NumDeltaPocs;
        // One flag pair for each picture of the reference set plus one, at index refDeltas, for
        // the position deltaRps itself. use_delta_flag is in the stream only when the picture is
        // not used by the current one; otherwise it is inferred as 1.
        for (std::uint32_t j = 0; j <= refDeltas && !reader.HasError(); ++j) {
            const auto used = ReadFlag(reader);
            set.used_by_curr_pic_flag.push_back(used);
            set.use_delta_flag.push_back(used == 1 ? 1 : ReadFlag(reader));
        }
        // Adds one candidate to a list if it lies on the wanted side and its use_delta_flag is
        // set. A candidate whose distance becomes 0 is the current picture and fails both the < 0
        // and the > 0 test, so it drops out.
        const auto take = [&](std::vector<std::int32_t>& deltas, std::vector<Flag>& usedFlags, std::int64_t dPoc,
                              std::size_t flagIndex, bool wanted) {
            if (wanted && At(set.use_delta_flag, flagIndex) == 1) {
                deltas.push_back(static_cast<std::int32_t>(dPoc));
                usedFlags.push_back(At(set.used_by_curr_pic_flag, flagIndex));
            }
        };
        // Fills S0 from nearest to farthest: positive reference pictures backwards, then deltaRps,
        // then the negative ones forwards. For a reference with S0 = {-1, -3}, S1 = {2}, deltaRps
        // = -1 and all flags set, 2 - 1 = 1 is rejected, then -1, -2 and -4 are taken.
        for (auto j = static_cast<std::int64_t>(refPositive) - 1; j >= 0; --j) {
            const auto dPoc = At(ref.DeltaPocS1, j) + deltaRps;
            // The flags are indexed with the negative pictures first, so positive picture j has
            // its flag at refNegative + j.
            take(set.DeltaPocS0, set.UsedByCurrPicS0, dPoc, refNegative + j, dPoc < 0);
        }
        take(set.DeltaPocS0, set.UsedByCurrPicS0, deltaRps, refDeltas, deltaRps < 0);
        for (std::uint32_t j = 0; j < refNegative; ++j) {
            const auto dPoc = At(ref.DeltaPocS0, j) + deltaRps;
            take(set.DeltaPocS0, set.UsedByCurrPicS0, dPoc, j, dPoc < 0);
        }
        // The mirror image for S1. In the example above, -4, -2 and the -1 of deltaRps are
        // rejected, and 2 - 1 = 1 remains, so S1 = {1}.
        for (auto j = static_cast<std::int64_t>(refNegative) - 1; j >= 0; --j) {
            const auto dPoc = At(ref.DeltaPocS0, j) + deltaRps;
            take(set.DeltaPocS1, set.UsedByCurrPicS1, dPoc, j, dPoc > 0);
        }
        take(set.DeltaPocS1, set.UsedByCurrPicS1, deltaRps, refDeltas, deltaRps > 0);
        for (std::uint32_t j = 0; j < refPositive; ++j) {
            const auto dPoc = At(ref.DeltaPocS1, j) + deltaRps;
            take(set.DeltaPocS1, set.UsedByCurrPicS1, dPoc, refNegative + j, dPoc > 0);
        }
        set.NumNegativePics = static_cast<std::uint32_t>(set.DeltaPocS0.size());
        set.NumPositivePics = static_cast<std::uint32_t>(set.DeltaPocS1.size());
        set.NumDeltaPocs = set.NumNegativePics + set.NumPositivePics;
        // A predicted set can hold one picture more than its reference, so the total has to be
        // checked after the derivation.
        return set.NumDeltaPocs <= kMaxPicturesOfSet;
    }
    set.num_negative_pics = reader.ReadUE();
    set.num_positive_pics = reader.ReadUE();
    // Checked before the loops, because these counts control how much is read and stored.
    if (set.num_negative_pics > kMaxPicturesOfSet || set.num_positive_pics > kMaxPicturesOfSet)
        return false;
    // The coded deltas are distances between neighbours, so poc accumulates them. Values 0 and 1
    // mean steps of 1 and 2 and give DeltaPocS0 = {-1, -3}.
    std::int32_t poc = 0;
    for (std::uint32_t i = 0; i < set.num_negative_pics && !reader.HasError(); ++i) {
        const auto deltaMinus1 = reader.ReadUE();
        // With at most 16 steps of at most 32768 each, poc stays within 524288 and cannot overflow
        // 32 bits.
        if (deltaMinus1 > kMaxDeltaPocMinus1)
            return false;
        set.delta_poc_s0.push_back(deltaMinus1 + 1);
        set.used_by_curr_pic_s0_flag.push_back(ReadFlag(reader));
        poc -= static_cast<std::int32_t>(set.delta_poc_s0.back());
        set.DeltaPocS0.push_back(poc);
    }
    // The positive pictures count from the current picture again, not from the last negative one.
    poc = 0;
    for (std::uint32_t i = 0; i < set.num_positive_pics && !reader.HasError(); ++i) {
        const auto deltaMinus1 = reader.ReadUE();
        if (deltaMinus1 > kMaxDeltaPocMinus1)
            return false;
        set.delta_poc_s1.push_back(deltaMinus1 + 1);
        set.used_by_curr_pic_s1_flag.push_back(ReadFlag(reader));
        poc += static_cast<std::int32_t>(set.delta_poc_s1.back());
        set.DeltaPocS1.push_back(poc);
    }
    // Taken from the vectors and not from the coded counts, so the numbers match the stored
    // entries even if a reader error ended a loop early. Later sets use them as loop limits when
    // they predict from this one.
    set.NumNegativePics = static_cast<std::uint32_t>(set.DeltaPocS0.size());
    set.NumPositivePics = static_cast<std::uint32_t>(set.DeltaPocS1.size());
    set.NumDeltaPocs = set.NumNegativePics + set.NumPositivePics;
    set.UsedByCurrPicS0 = set.used_by_curr_pic_s0_flag;
    set.UsedByCurrPicS1 = set.used_by_curr_pic_s1_flag;
    return true;
}

// E.2.3, CpbCnt entries.
void ReadCpbEntries(std::uint32_t count, bool subPicture, BitReader& reader, std::vector<CpbEntry>& entries)
{
    for (std::uint32_t i = 0; i < count && !reader.HasError(); ++i) {
        CpbEntry entry;
        entry.bit_rate_value = Plus(reader.ReadUE(), 1);
        entry.cpb_size_value = Plus(reader.ReadUE(), 1);
        // These two fields exist only with sub-picture parameters, and the size comes before the
        // rate here, the reverse of the pair above.
        if (subPicture) {
            entry.cpb_size_du_value = Plus(reader.ReadUE(), 1);
            entry.bit_rate_du_value = Plus(reader.ReadUE(), 1);
        }
        entry.cbr_flag = ReadFlag(reader);
        entries.push_back(entry);
    }
}

// Needs the common fields of hrd to be filled already, since they decide whether NAL and VCL
// entries follow and how long each entry is.
SubLayerHrdParameters ReadSubLayerHrdParameters(const HrdParameters& hrd, BitReader& reader)
{
    SubLayerHrdParameters layer;
    layer.fixed_pic_rate_general_flag = ReadFlag(reader);
    // A rate that is fixed in general is also fixed within the sequence, so the second flag is
    // inferred as 1 and is not in the stream.
    layer.fixed_pic_rate_within_cvs_flag = layer.fixed_pic_rate_general_flag == 1 ? 1 : ReadFlag(reader);
    if (layer.fixed_pic_rate_within_cvs_flag == 1)
        layer.elemental_duration_in_tc = Plus(reader.ReadUE(), 1);
    else
        layer.low_delay_hrd_flag = ReadFlag(reader);
    // In low-delay mode no count is coded and there is one entry.
    layer.CpbCnt = layer.low_delay_hrd_flag == 1 ? 1 : Plus(reader.ReadUE(), 1);
    // CpbCnt keeps the coded value while at most 32 entries are read, so use the size of the nal
    // and vcl vectors, not CpbCnt, to walk them.
    const auto count = std::min(layer.CpbCnt, kMaxCpbs);
    const bool subPicture = hrd.sub_pic_hrd_params_present_flag == 1;
    if (hrd.nal_hrd_parameters_present_flag == 1)
        ReadCpbEntries(count, subPicture, reader, layer.nal);
    if (hrd.vcl_hrd_parameters_present_flag == 1)
        ReadCpbEntries(count, subPicture, reader, layer.vcl);
    return layer;
}

// E.2.2. Without common information the fields come from the previous structure of the same set.
HrdParameters ReadHrdParameters(bool common, std::uint32_t subLayers, const HrdParameters* previous, BitReader& reader)
{
    HrdParameters hrd;
    if (common) {
        hrd.nal_hrd_parameters_present_flag = ReadFlag(reader);
        hrd.vcl_hrd_parameters_present_flag = ReadFlag(reader);
        // The lengths and scales follow only if at least one of the two kinds of parameters is
        // present.
        if (hrd.nal_hrd_parameters_present_flag == 1 || hrd.vcl_hrd_parameters_present_flag == 1) {
            hrd.sub_pic_hrd_params_present_flag = ReadFlag(reader);
            if (hrd.sub_pic_hrd_params_present_flag == 1) {
                hrd.tick_divisor = Plus(reader.ReadBits(8), 2);
                hrd.du_cpb_removal_delay_increment_length_minus1 = reader.ReadBits(5);
                hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = ReadFlag(reader);
                hrd.dpb_output_delay_du_length = Plus(reader.ReadBits(5), 1);
            }
            hrd.bit_rate_scale = reader.ReadBits(4);
            hrd.cpb_size_scale = reader.ReadBits(4);
            // Sits between the scales and the delay lengths in the stream, which is why the
            // sub-picture flag is tested a second time.
            if (hrd.sub_pic_hrd_params_present_flag == 1)
                hrd.cpb_size_du_scale = reader.ReadBits(4);
            hrd.initial_cpb_removal_delay_length = Plus(reader.ReadBits(5), 1);
            hrd.au_cpb_removal_delay_length = Plus(reader.ReadBits(5), 1);
            hrd.dpb_output_delay_length = Plus(reader.ReadBits(5), 1);
        }
    } else if (previous) {
        // Only the common fields are inherited. The copied sub-layers must go, or the loop below
        // would append the new ones behind the old.
        hrd = *previous;
        hrd.subLayers.clear();
    }
    for (std::uint32_t i = 0; i < subLayers && !reader.HasError(); ++i)
        hrd.subLayers.push_back(ReadSubLayerHrdParameters(hrd, reader));
    return hrd;
}

VuiParameters ReadVuiParameters(std::uint32_t subLayers, BitReader& reader)
{
    VuiParameters vui;
    vui.aspect_ratio_info_present_flag = ReadFlag(reader);
    vui.aspect_ratio_idc = vui.aspect_ratio_info_present_flag == 1 ? reader.ReadBits(8) : 0;
    // 255 announces an explicit sample aspect ratio; the smaller values refer to the standard's
    // table and have no width and height in the stream.
    if (vui.aspect_ratio_idc == 255) {
        vui.sar_width = reader.ReadBits(16);
        vui.sar_height = reader.ReadBits(16);
    }
    vui.overscan_info_present_flag = ReadFlag(reader);
    if (vui.overscan_info_present_flag == 1)
        vui.overscan_appropriate_flag = ReadFlag(reader);
    vui.video_signal_type_present_flag = ReadFlag(reader);
    if (vui.video_signal_type_present_flag == 1) {
        vui.video_format = reader.ReadBits(3);
        vui.video_full_range_flag = ReadFlag(reader);
        vui.colour_description_present_flag = ReadFlag(reader);
        if (vui.colour_description_present_flag == 1) {
            vui.colour_primaries = reader.ReadBits(8);
            vui.transfer_characteristics = reader.ReadBits(8);
            vui.matrix_coeffs = reader.ReadBits(8);
        }
    }
    vui.chroma_loc_info_present_flag = ReadFlag(reader);
    if (vui.chroma_loc_info_present_flag == 1) {
        vui.chroma_sample_loc_type_top_field = reader.ReadUE();
        vui.chroma_sample_loc_type_bottom_field = reader.ReadUE();
    }
    vui.neutral_chroma_indication_flag = ReadFlag(reader);
    vui.field_seq_flag = ReadFlag(reader);
    vui.frame_field_info_present_flag = ReadFlag(reader);
    vui.default_display_window_flag = ReadFlag(reader);
    if (vui.default_display_window_flag == 1) {
        vui.def_disp_win_left_offset = reader.ReadUE();
        vui.def_disp_win_right_offset = reader.ReadUE();
        vui.def_disp_win_top_offset = reader.ReadUE();
        vui.def_disp_win_bottom_offset = reader.ReadUE();
    }
    vui.vui_timing_info_present_flag = ReadFlag(reader);
    if (vui.vui_timing_info_present_flag == 1) {
        vui.vui_num_units_in_tick = reader.ReadBits(32);
        vui.vui_time_scale = reader.ReadBits(32);
        vui.vui_poc_proportional_to_timing_flag = ReadFlag(reader);
        if (vui.vui_poc_proportional_to_timing_flag == 1)
            vui.vui_num_ticks_poc_diff_one = Plus(reader.ReadUE(), 1);
        vui.vui_hrd_parameters_present_flag = ReadFlag(reader);
        // The common information is requested, so no previous structure is needed. These
        // parameters are nested in the timing block and cannot appear without it.
        if (vui.vui_hrd_parameters_present_flag == 1)
            vui.hrd = ReadHrdParameters(true, subLayers, nullptr, reader);
    }
    vui.bitstream_restriction_flag = ReadFlag(reader);
    if (vui.bitstream_restriction_flag == 1) {
        vui.tiles_fixed_structure_flag = ReadFlag(reader);
        vui.motion_vectors_over_pic_boundaries_flag = ReadFlag(reader);
        vui.restricted_ref_pic_lists_flag = ReadFlag(reader);
        vui.min_spatial_segmentation_idc = reader.ReadUE();
        vui.max_bytes_per_pic_denom = reader.ReadUE();
        vui.max_bits_per_min_cu_denom = reader.ReadUE();
        vui.log2_max_mv_length_horizontal = reader.ReadUE();
        vui.log2_max_mv_length_vertical = reader.ReadUE();
    }
    return vui;
}

// 7.3.2.2 from log2_min_luma_transform_block_size_minus2 on.
void ReadSpsRest(SeqParameterSet& sps, std::uint32_t depth, BitReader& reader)
{
    // The coded value 0 means log2 size 2, that is 4x4 transform blocks. The difference read next
    // is added to this to get the largest size.
    sps.log2_min_luma_transform_block_size = Plus(reader.ReadUE(), 2);
    sps.log2_diff_max_min_luma_transform_block_size = reader.ReadUE();
    sps.max_transform_hierarchy_depth_inter = reader.ReadUE();
    sps.max_transform_hierarchy_depth_intra = reader.ReadUE();
    sps.scaling_list_enabled_flag = ReadFlag(reader);
    // If lists are enabled but no data is present, scalingLists keeps its defaults; the two flags
    // tell this apart from lists that were read.
    if (sps.scaling_list_enabled_flag == 1) {
        sps.sps_scaling_list_data_present_flag = ReadFlag(reader);
        if (sps.sps_scaling_list_data_present_flag == 1)
            ReadScalingListData(sps.scalingLists, reader);
    }
    sps.amp_enabled_flag = ReadFlag(reader);
    sps.sample_adaptive_offset_enabled_flag = ReadFlag(reader);
    sps.pcm_enabled_flag = ReadFlag(reader);
    if (sps.pcm_enabled_flag == 1) {
        sps.pcm_sample_bit_depth_luma = Plus(reader.ReadBits(4), 1);
        sps.pcm_sample_bit_depth_chroma = Plus(reader.ReadBits(4), 1);
        sps.log2_min_pcm_luma_coding_block_size = Plus(reader.ReadUE(), 3);
        sps.log2_diff_max_min_pcm_luma_coding_block_size = reader.ReadUE();
        sps.pcm_loop_filter_disabled_flag = ReadFlag(reader);
    }
    sps.num_short_term_ref_pic_sets = reader.ReadUE();
    // On a return here or below, the fields read so far remain and the caller still stores the
    // set; what follows in the stream keeps its defaults.
    if (sps.num_short_term_ref_pic_sets > kMaxShortTermSets)
        return;
    for (std::uint32_t i = 0; i < sps.num_short_term_ref_pic_sets && !reader.HasError(); ++i) {
        ShortTermRefPicSet set;
        // i is less than the number of sets, so prediction uses delta_idx 1 and refers to the set
        // pushed in the previous round. The new set is built apart and pushed afterwards, because
        // a push could move the vector that the call reads from.
        const bool ok =
            ReadShortTermRefPicSet(i, sps.num_short_term_ref_pic_sets, sps.shortTermRefPicSets, reader, set);
        // Pushed before the result is tested, so a failed set is kept as the last entry.
        sps.shortTermRefPicSets.push_back(std::move(set));
        if (!ok)
            return;
    }
    sps.long_term_ref_pics_present_flag = ReadFlag(reader);
    if (sps.long_term_ref_pics_present_flag == 1) {
        sps.num_long_term_ref_pics_sps = reader.ReadUE();
        if (sps.num_long_term_ref_pics_sps > kMaxLongTermPictures)
            return;
        for (std::uint32_t i = 0; i < sps.num_long_term_ref_pics_sps && !reader.HasError(); ++i) {
            // The width of this field is the one read earlier in the SPS. ParseSPS has already
            // limited it to 16 bits.
            sps.lt_ref_pic_poc_lsb_sps.push_back(reader.ReadBits(sps.log2_max_pic_order_cnt_lsb));
            sps.used_by_curr_pic_lt_sps_flag.push_back(ReadFlag(reader));
        }
    }
    sps.sps_temporal_mvp_enabled_flag = ReadFlag(reader);
    sps.strong_intra_smoothing_enabled_flag = ReadFlag(reader);
    sps.vui_parameters_present_flag = ReadFlag(reader);
    if (sps.vui_parameters_present_flag == 1)
        sps.vui = ReadVuiParameters(sps.sps_max_sub_layers, reader);
    // The extension flags come after the VUI and are not wanted at this depth.
    if (depth == kDepthThroughVui)
        return;
    sps.sps_extension_present_flag = ReadFlag(reader);
    if (sps.sps_extension_present_flag == 1) {
        sps.sps_range_extension_flag = ReadFlag(reader);
        sps.sps_multilayer_extension_flag = ReadFlag(reader);
        sps.sps_extension_6bits = reader.ReadBits(6);
    }
}

// 7.3.2.3 from sign_data_hiding_enabled_flag on.
void ReadPpsRest(PicParameterSet& pps, BitReader& reader)
{
    pps.sign_data_hiding_enabled_flag = ReadFlag(reader);
    pps.cabac_init_present_flag = ReadFlag(reader);
    pps.num_ref_idx_l0_default_active = Plus(reader.ReadUE(), 1);
    pps.num_ref_idx_l1_default_active = Plus(reader.ReadUE(), 1);
    // Coded relative to 26, so a coded 0 gives a start QP of 26 and -6 gives 20.
    pps.init_qp = ReadSE(reader) + 26;
    pps.constrained_intra_pred_flag = ReadFlag(reader);
    pps.transform_skip_enabled_flag = ReadFlag(reader);
    pps.cu_qp_delta_enabled_flag = ReadFlag(reader);
    if (pps.cu_qp_delta_enabled_flag == 1)
        pps.diff_cu_qp_delta_depth = reader.ReadUE();
    pps.pps_cb_qp_offset = ReadSE(reader);
    pps.pps_cr_qp_offset = ReadSE(reader);
    pps.pps_slice_chroma_qp_offsets_present_flag = ReadFlag(reader);
    pps.weighted_pred_flag = ReadFlag(reader);
    pps.weighted_bipred_flag = ReadFlag(reader);
    pps.transquant_bypass_enabled_flag = ReadFlag(reader);
    pps.tiles_enabled_flag = ReadFlag(reader);
    pps.entropy_coding_sync_enabled_flag = ReadFlag(reader);
    if (pps.tiles_enabled_flag == 1) {
        pps.num_tile_columns = Plus(reader.ReadUE(), 1);
        pps.num_tile_rows = Plus(reader.ReadUE(), 1);
        // Tested before the width and height loops, which these counts control. Returning leaves
        // the remaining PPS fields at their defaults.
        if (pps.num_tile_columns > kMaxTiles || pps.num_tile_rows > kMaxTiles)
            return;
        pps.uniform_spacing_flag = ReadFlag(reader);
        if (pps.uniform_spacing_flag == 0) {
            // The last column and the last row are not coded, since they take what is left of the
            // picture. Three columns give two entries in column_width.
            for (std::uint32_t i = 0; i + 1 < pps.num_tile_columns && !reader.HasError(); ++i)
                pps.column_width.push_back(Plus(reader.ReadUE(), 1));
            for (std::uint32_t i = 0; i + 1 < pps.num_tile_rows && !reader.HasError(); ++i)
                pps.row_height.push_back(Plus(reader.ReadUE(), 1));
        }
        pps.loop_filter_across_tiles_enabled_flag = ReadFlag(reader);
    }
    pps.pps_loop_filter_across_slices_enabled_flag = ReadFlag(reader);
    pps.deblocking_filter_control_present_flag = ReadFlag(reader);
    if (pps.deblocking_filter_control_present_flag == 1) {
        pps.deblocking_filter_override_enabled_flag = ReadFlag(reader);
        pps.pps_deblocking_filter_disabled_flag = ReadFlag(reader);
        // The offsets are in the stream only if the filter is not disabled.
        if (pps.pps_deblocking_filter_disabled_flag == 0) {
            pps.pps_beta_offset_div2 = ReadSE(reader);
            pps.pps_tc_offset_div2 = ReadSE(reader);
        }
    }
    pps.pps_scaling_list_data_present_flag = ReadFlag(reader);
    if (pps.pps_scaling_list_data_present_flag == 1)
        ReadScalingListData(pps.scalingLists, reader);
    pps.lists_modification_present_flag = ReadFlag(reader);
    pps.log2_parallel_merge_level = Plus(reader.ReadUE(), 2);
    pps.slice_segment_header_extension_present_flag = ReadFlag(reader);
    pps.pps_extension_present_flag = ReadFlag(reader);
    if (pps.pps_extension_present_flag == 1) {
        pps.pps_range_extension_flag = ReadFlag(reader);
        pps.pps_multilayer_extension_flag = ReadFlag(reader);
        pps.pps_extension_6bits = reader.ReadBits(6);
    }
}

// Ceil(Log2(PicSizeInCtbsY)), the width of slice_segment_address.
std::uint32_t AddressBits(const SeqParameterSet& sps)
{
    // Relies on the checks in ParseSPS: the block size is at most 2^6, and width and height are
    // neither zero nor above 65535. An SPS that failed them is not in m_sps.
    const std::uint64_t ctbLog2 =
        std::uint64_t{sps.log2_min_luma_coding_block_size} + sps.log2_diff_max_min_luma_coding_block_size;
    const std::uint64_t ctb = std::uint64_t{1} << ctbLog2;
    // Both sizes are rounded up to whole blocks. 1920x1080 with 64-sample blocks gives 30 * 17 =
    // 510, as 1080 / 64 is not whole.
    const auto picture = ((sps.pic_width_in_luma_samples + ctb - 1) >> ctbLog2) *
                         ((sps.pic_height_in_luma_samples + ctb - 1) >> ctbLog2);
    std::uint32_t bits = 0;
    // Finds the smallest width that can number all blocks: 510 blocks need 9 bits, since 2^9 =
    // 512. A picture of a single block needs 0 bits.
    while ((std::uint64_t{1} << bits) < picture)
        ++bits;
    return bits;
}

} // namespace

// Reads into a local set and stores it under its id at the end, replacing an earlier one with that
// id. A set with values out of range is dropped with a log entry and the earlier one stays; the
// result is true in both cases.
bool ParserH265::ParseSPS(BitReader& reader, NALUInfo* unit)
{
    SeqParameterSet sps;
    sps.sps_video_parameter_set_id = reader.ReadBits(4);
    const auto maxSubLayersMinus1 = reader.ReadBits(3);
    sps.sps_max_sub_layers = maxSubLayersMinus1 + 1;
    sps.sps_temporal_id_nesting_flag = ReadFlag(reader);
    sps.profileTierLevel = ReadProfileTierLevel(true, sps.sps_max_sub_layers, reader);
    sps.sps_seq_parameter_set_id = reader.ReadUE();
    sps.chroma_format_idc = reader.ReadUE();
    static constexpr std::uint8_t kSubsampling[4][2] = {{1, 1}, {2, 2}, {2, 1}, {1, 1}};
    // Guards the table index. An undefined chroma format leaves both factors at their defaults and
    // does not reject the set.
    if (sps.chroma_format_idc <= 3) {
        sps.SubWidthC = kSubsampling[sps.chroma_format_idc][0];
        sps.SubHeightC = kSubsampling[sps.chroma_format_idc][1];
    }
    // The flag is in the stream only for 4:4:4, which is chroma_format_idc 3.
    sps.separate_colour_plane_flag = sps.chroma_format_idc == 3 ? ReadFlag(reader) : 0;
    sps.pic_width_in_luma_samples = reader.ReadUE();
    sps.pic_height_in_luma_samples = reader.ReadUE();
    sps.conformance_window_flag = ReadFlag(reader);
    for (auto* offset :
         {&sps.conf_win_left_offset, &sps.conf_win_right_offset, &sps.conf_win_top_offset, &sps.conf_win_bottom_offset})
        *offset = sps.conformance_window_flag == 1 ? reader.ReadUE() : 0;
    sps.BitDepthY = Plus(reader.ReadUE(), 8);
    sps.BitDepthC = Plus(reader.ReadUE(), 8);
    // Summed in 64 bits so that a huge coded value cannot wrap to a small one and pass the range
    // check below. minCbLog2 is handled the same way.
    const std::uint64_t pocBits = std::uint64_t{reader.ReadUE()} + 4;
    sps.log2_max_pic_order_cnt_lsb = static_cast<std::uint32_t>(pocBits);
    sps.sps_sub_layer_ordering_info_present_flag = ReadFlag(reader);
    ReadOrdering(reader, sps.sps_sub_layer_ordering_info_present_flag, maxSubLayersMinus1,
                 sps.sps_max_dec_pic_buffering, sps.sps_max_num_reorder_pics, sps.sps_max_latency_increase_plus1);
    const std::uint64_t minCbLog2 = std::uint64_t{reader.ReadUE()} + 3;
    sps.log2_min_luma_coding_block_size = static_cast<std::uint32_t>(minCbLog2);
    sps.log2_diff_max_min_luma_coding_block_size = reader.ReadUE();

    // A copy, because sps is moved from before the id is used for the last time.
    const auto id = sps.sps_seq_parameter_set_id;
    const auto fits = [](std::uint32_t size) { return size != 0 && size <= kMaxPictureSize; };
    // These are the values that later code uses as map key, shift count, bit count or factor, so
    // they are checked before the set can reach m_sps.
    if (id > kMaxSpsId || !fits(sps.pic_width_in_luma_samples) || !fits(sps.pic_height_in_luma_samples) ||
        minCbLog2 + sps.log2_diff_max_min_luma_coding_block_size > kMaxCtbLog2Size || pocBits > kMaxPocLsbBits) {
        ZEBBASE_LOG(2, "Ignoring sequence parameter set " << id << " with values out of range");
        return true;
    }
    // The slice header needs nothing beyond the coding block sizes to find the width of its
    // address, so this depth ends here.
    if (m_depth != kDepthToSliceType)
        ReadSpsRest(sps, m_depth, reader);
    m_sps[id] = std::move(sps);
    // Set only for an accepted set; unit may be null.
    if (unit)
        unit->parameterSetId = id;
    return true;
}

// Stores the PPS without looking up the SPS it names. The lookup takes place when a slice arrives,
// so a PPS may come before its SPS.
bool ParserH265::ParsePPS(BitReader& reader)
{
    PicParameterSet pps;
    pps.pps_pic_parameter_set_id = reader.ReadUE();
    pps.pps_seq_parameter_set_id = reader.ReadUE();
    const auto id = pps.pps_pic_parameter_set_id;
    // The id is checked before anything else is read; an earlier PPS with a valid id is untouched.
    if (id > kMaxPpsId) {
        ZEBBASE_LOG(2, "Ignoring picture parameter set " << id << " with values out of range");
        return true;
    }
    // The lowest of the named depths needs only the link from PPS to SPS. The three fields read
    // here determine the layout of the slice header up to slice_type.
    if (m_depth != kDepthThroughVui) {
        pps.dependent_slice_segments_enabled_flag = ReadFlag(reader);
        pps.output_flag_present_flag = ReadFlag(reader);
        pps.num_extra_slice_header_bits = reader.ReadBits(3);
        if (m_depth != kDepthToSliceType)
            ReadPpsRest(pps, reader);
    }
    m_pps[id] = std::move(pps);
    return true;
}

// Has no range check on the id, since four bits cannot exceed 15. Unlike the other two sets it is
// read in full whatever the depth.
bool ParserH265::ParseVPS(BitReader& reader)
{
    VideoParameterSet vps;
    vps.vps_video_parameter_set_id = reader.ReadBits(4);
    vps.vps_base_layer_internal_flag = ReadFlag(reader);
    vps.vps_base_layer_available_flag = ReadFlag(reader);
    vps.vps_max_layers = Plus(reader.ReadBits(6), 1);
    const auto maxSubLayersMinus1 = reader.ReadBits(3);
    vps.vps_max_sub_layers = maxSubLayersMinus1 + 1;
    vps.vps_temporal_id_nesting_flag = ReadFlag(reader);
    // Skips the 16 reserved bits that precede the profile.
    reader.ReadBits(16);
    vps.profileTierLevel = ReadProfileTierLevel(true, vps.vps_max_sub_layers, reader);
    vps.vps_sub_layer_ordering_info_present_flag = ReadFlag(reader);
    ReadOrdering(reader, vps.vps_sub_layer_ordering_info_present_flag, maxSubLayersMinus1,
                 vps.vps_max_dec_pic_buffering, vps.vps_max_num_reorder_pics, vps.vps_max_latency_increase_plus1);
    vps.vps_max_layer_id = reader.ReadBits(6);
    vps.vps_num_layer_sets = Plus(reader.ReadUE(), 1);
    const auto id = vps.vps_video_parameter_set_id;
    // Moves vps away, so it may only be called as the last step. The id was copied beforehand for
    // the same reason.
    const auto store = [&] {
        m_vps[id] = std::move(vps);
        return true;
    };
    // With too many layer sets the VPS is stored as read so far, and the timing and HRD fields
    // keep their defaults.
    if (vps.vps_num_layer_sets > kMaxLayerSets)
        return store();
    // Layer set 0 is implied and not coded, so layer_id_included_flag[0] belongs to layer set 1.
    // For vps_num_layer_sets = 3 the vector gets two rows.
    for (std::uint32_t i = 1; i < vps.vps_num_layer_sets && !reader.HasError(); ++i) {
        auto& included = vps.layer_id_included_flag.emplace_back();
        // Inclusive, as vps_max_layer_id is the highest id and not a count. It has six bits, so a
        // row holds at most 64 flags.
        for (std::uint32_t j = 0; j <= vps.vps_max_layer_id; ++j)
            included.push_back(ReadFlag(reader));
    }
    vps.vps_timing_info_present_flag = ReadFlag(reader);
    if (vps.vps_timing_info_present_flag == 1) {
        vps.vps_num_units_in_tick = reader.ReadBits(32);
        vps.vps_time_scale = reader.ReadBits(32);
        vps.vps_poc_proportional_to_timing_flag = ReadFlag(reader);
        if (vps.vps_poc_proportional_to_timing_flag == 1)
            vps.vps_num_ticks_poc_diff_one = Plus(reader.ReadUE(), 1);
        vps.vps_num_hrd_parameters = reader.ReadUE();
        if (vps.vps_num_hrd_parameters > kMaxHrdParameters)
            return store();
        for (std::uint32_t i = 0; i < vps.vps_num_hrd_parameters && !reader.HasError(); ++i) {
            vps.hrd_layer_set_idx.push_back(reader.ReadUE());
            // The first structure must carry the common information, as there is none before it to
            // inherit from; its flag is therefore inferred as 1 and not read.
            const Flag common = i == 0 ? 1 : ReadFlag(reader);
            vps.cprms_present_flag.push_back(common);
            // The pointer leads into vps.hrd. It is good for this call, which finishes before
            // push_back may move the elements, and is fetched anew in each round.
            const auto* previous = vps.hrd.empty() ? nullptr : &vps.hrd.back();
            vps.hrd.push_back(ReadHrdParameters(common == 1, vps.vps_max_sub_layers, previous, reader));
        }
    }
    vps.vps_extension_flag = ReadFlag(reader);
    return store();
}

// Reads a slice header as far as the depth asks. Returns false if the PPS it names, or the SPS
// named by that PPS, has not been stored, because the layout of the following fields depends on
// both.
bool ParserH265::ParseSliceSegmentHeader(std::uint32_t type, BitReader& reader)
{
    // The entry is added first, so a slice stays in m_slices with the fields read so far even if
    // the function returns false.
    auto& slice = m_slices.emplace_back();
    slice.first_slice_segment_in_pic_flag = ReadFlag(reader);
    // Types from BLA_W_LP to 23 are the range of random access pictures, and only their slices
    // carry this flag.
    if (type >= BLA_W_LP && type <= 23)
        slice.no_output_of_prior_pics_flag = ReadFlag(reader);
    slice.slice_pic_parameter_set_id = reader.ReadUE();
    const auto pps = m_pps.find(slice.slice_pic_parameter_set_id);
    if (pps == m_pps.end()) {
        ZEBBASE_LOG(2, "Invalid frame in H.265 parser, received slice without corresponding PPS with id "
                           << slice.slice_pic_parameter_set_id);
        return false;
    }
    const auto sps = m_sps.find(pps->second.pps_seq_parameter_set_id);
    if (sps == m_sps.end()) {
        ZEBBASE_LOG(2, "Invalid frame in H.265 parser, received slice without corresponding SPS with id "
                           << pps->second.pps_seq_parameter_set_id);
        return false;
    }
    if (m_depth == kDepthThroughVui)
        return true;
    // The first segment of a picture has address 0 and cannot be a dependent one, so neither field
    // is in its header.
    if (slice.first_slice_segment_in_pic_flag == 0) {
        if (pps->second.dependent_slice_segments_enabled_flag == 1)
            slice.dependent_slice_segment_flag = ReadFlag(reader);
        // The width follows from the SPS: a 1920x1080 picture with 64-sample blocks uses 9 bits. A
        // wrong SPS here would shift slice_type too.
        slice.slice_segment_address = reader.ReadBits(AddressBits(sps->second));
    }
    // A dependent segment has no slice_type of its own; it shares that of the independent segment
    // before it.
    if (slice.dependent_slice_segment_flag == 1)
        return true;
    // These bits have to be consumed even though their meaning is reserved, since slice_type comes
    // right after them.
    for (std::uint32_t i = 0; i < pps->second.num_extra_slice_header_bits && !reader.HasError(); ++i)
        slice.slice_reserved_flag.push_back(ReadFlag(reader));
    slice.slice_type = reader.ReadUE();
    return true;
}

} // namespace zebmm
