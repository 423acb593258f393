// The records of ITU-T H.265 that the H.265 parser keeps: parameter sets with their nested structures, slice segment
// headers and the captured format of the last frame. Plain values, owned by one parser. A flag is a byte that is 0, 1
// or kFlagNotSet; an unsigned element kNotSet, a signed one kSignedNotSet, when the stream did not carry it. Elements
// coded as a value minus a constant are held with the constant added back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace zebmm::h265 {

using Flag = std::uint8_t;
// Compare a flag with 1 instead of testing it for truth: 2 converts to true, so a bare if would
// take an element that the stream left out as set.
constexpr Flag kFlagNotSet = 2;
constexpr std::uint32_t kNotSet = 0xFFFFFFFF;
// Signed elements can be negative, so all bits set, which reads as -1, could not mark an absent
// one; the largest positive value can.
constexpr std::int32_t kSignedNotSet = 0x7FFFFFFF;

// ITU-T H.265 Table 7-1.
enum NalUnitType : std::uint32_t {
    // The fixed underlying type lets a parser cast any 6-bit type from a unit header, also one
    // without an enumerator here, such as 10 to 15. The numbers are the coded ones, and the range
    // tests rely on their order.
    TRAIL_N = 0,
    TRAIL_R = 1,
    TSA_N = 2,
    TSA_R = 3,
    STSA_N = 4,
    STSA_R = 5,
    RADL_N = 6,
    RADL_R = 7,
    RASL_N = 8,
    RASL_R = 9,
    BLA_W_LP = 16,
    BLA_W_RADL = 17,
    BLA_N_LP = 18,
    IDR_W_RADL = 19,
    IDR_N_LP = 20,
    CRA_NUT = 21,
    VPS_NUT = 32,
    SPS_NUT = 33,
    PPS_NUT = 34,
    AUD_NUT = 35,
    EOS_NUT = 36,
    EOB_NUT = 37,
    FD_NUT = 38,
    PREFIX_SEI_NUT = 39,
    SUFFIX_SEI_NUT = 40,
};

// Covers 16 to 21, pictures at which decoding can start. H.265 reserves 22 and 23 for further
// ones, but they give false here: 19 (IDR_W_RADL) passes, 22 does not.
inline bool IsIrap(std::uint32_t type)
{
    return type >= BLA_W_LP && type <= CRA_NUT;
}

// 7.3.3, general or sub-layer.
struct Profile {
    // An initializer of {kFlagNotSet} on the array would set element 0 alone and leave the other
    // 31 at 0, a legal flag value, so the constructor fills it.
    Profile() { std::fill(std::begin(profile_compatibility_flag), std::end(profile_compatibility_flag), kFlagNotSet); }

    std::uint32_t profile_space = kNotSet;
    Flag tier_flag = kFlagNotSet;
    std::uint32_t profile_idc = kNotSet;
    // Indexed by profile number: entry 2 tells whether the stream also conforms to profile_idc 2.
    // VideoFormat::Serialize copies the array as 32 bytes, so its length and element size are part
    // of that layout.
    Flag profile_compatibility_flag[32];
    Flag progressive_source_flag = kFlagNotSet;
    Flag interlaced_source_flag = kFlagNotSet;
    Flag non_packed_constraint_flag = kFlagNotSet;
    Flag frame_only_constraint_flag = kFlagNotSet;
    Flag max_12bit_constraint_flag = kFlagNotSet;
    Flag max_10bit_constraint_flag = kFlagNotSet;
    Flag max_8bit_constraint_flag = kFlagNotSet;
    Flag max_422chroma_constraint_flag = kFlagNotSet;
    Flag max_420chroma_constraint_flag = kFlagNotSet;
    Flag max_monochrome_constraint_flag = kFlagNotSet;
    Flag intra_constraint_flag = kFlagNotSet;
    Flag one_picture_only_constraint_flag = kFlagNotSet;
    Flag lower_bit_rate_constraint_flag = kFlagNotSet;
    Flag inbld_flag = kFlagNotSet;
};

struct ProfileTierLevel {
    Profile general;
    std::uint32_t general_level_idc = kNotSet;
    // Indexed by sub-layer, unlike sub_layer_profiles, which has no gaps. With flags 0, 1, 1 the
    // profile of sub-layer 1 is sub_layer_profiles[0], so a lookup has to count the set flags
    // before its own.
    std::vector<Flag> sub_layer_profile_present_flag;
    std::vector<Flag> sub_layer_level_present_flag;
    std::vector<Profile> sub_layer_profiles; // one per sub-layer whose profile is present, in order
    std::vector<std::uint32_t> sub_layer_level_idc;
};

// 7.3.4, one list of scaling_list_data( ); the coefficients stay the coded deltas.
struct ScalingList {
    Flag scaling_list_pred_mode_flag = kFlagNotSet;
    std::uint32_t scaling_list_pred_matrix_id_delta = kNotSet;
    std::int32_t dc_coef = kSignedNotSet; // scaling_list_dc_coef_minus8 + 8
    // To get the coefficients, add up the deltas modulo 256, beginning from 8 or, where there is
    // one, from dc_coef: from 8 the deltas 8, 0, 2 give 16, 16, 18.
    std::vector<std::int32_t> scaling_list_delta_coef;
};

struct ScalingLists {
    ScalingList lists[4][6];
};

// 7.3.7 with the variables that 7.4.8 derives.
struct ShortTermRefPicSet {
    // Decides which coded elements exist: with 1 those from delta_idx to use_delta_flag, with 0
    // those from num_negative_pics to used_by_curr_pic_s1_flag. The derived variables from
    // NumNegativePics on mean the same in both cases, so code that needs the pictures should read
    // those.
    Flag inter_ref_pic_set_prediction_flag = kFlagNotSet;
    std::uint32_t delta_idx = kNotSet;
    Flag delta_rps_sign = kFlagNotSet;
    std::uint32_t abs_delta_rps = kNotSet;
    std::vector<Flag> used_by_curr_pic_flag;
    std::vector<Flag> use_delta_flag;
    std::uint32_t num_negative_pics = kNotSet;
    std::uint32_t num_positive_pics = kNotSet;
    // Distances from one picture to the next, not from the current one: 1, 2 lead to DeltaPocS0
    // -1, -3.
    std::vector<std::uint32_t> delta_poc_s0; // delta_poc_s0_minus1 + 1
    std::vector<Flag> used_by_curr_pic_s0_flag;
    std::vector<std::uint32_t> delta_poc_s1;
    std::vector<Flag> used_by_curr_pic_s1_flag;
    std::uint32_t NumNegativePics = kNotSet;
    std::uint32_t NumPositivePics = kNotSet;
    std::uint32_t NumDeltaPocs = kNotSet;
    std::vector<std::int32_t> DeltaPocS0;
    std::vector<Flag> UsedByCurrPicS0;
    std::vector<std::int32_t> DeltaPocS1;
    std::vector<Flag> UsedByCurrPicS1;
};

// E.2.3, one CPB.
struct CpbEntry {
    // A mantissa: the rate is this value times 2 to the power 6 + bit_rate_scale, so 1000 with
    // scale 0 is 64000 bit/s. The CPB size works likewise with 4 + cpb_size_scale.
    std::uint32_t bit_rate_value = kNotSet;
    std::uint32_t cpb_size_value = kNotSet;
    std::uint32_t cpb_size_du_value = kNotSet;
    std::uint32_t bit_rate_du_value = kNotSet;
    Flag cbr_flag = kFlagNotSet;
};

// The part of E.2.2 inside its loop over sub-layers.
struct SubLayerHrdParameters {
    Flag fixed_pic_rate_general_flag = kFlagNotSet;
    Flag fixed_pic_rate_within_cvs_flag = kFlagNotSet;
    std::uint32_t elemental_duration_in_tc = kNotSet;
    Flag low_delay_hrd_flag = kFlagNotSet;
    std::uint32_t CpbCnt = kNotSet;
    std::vector<CpbEntry> nal;
    std::vector<CpbEntry> vcl;
};

// E.2.2.
struct HrdParameters {
    Flag nal_hrd_parameters_present_flag = kFlagNotSet;
    Flag vcl_hrd_parameters_present_flag = kFlagNotSet;
    Flag sub_pic_hrd_params_present_flag = kFlagNotSet;
    std::uint32_t tick_divisor = kNotSet;
    // Kept as coded, unlike its neighbours: 23 here means a field of 24 bits, so add 1 before use.
    std::uint32_t du_cpb_removal_delay_increment_length_minus1 = kNotSet;
    Flag sub_pic_cpb_params_in_pic_timing_sei_flag = kFlagNotSet;
    std::uint32_t dpb_output_delay_du_length = kNotSet;
    std::uint32_t bit_rate_scale = kNotSet;
    std::uint32_t cpb_size_scale = kNotSet;
    std::uint32_t cpb_size_du_scale = kNotSet;
    std::uint32_t initial_cpb_removal_delay_length = kNotSet;
    std::uint32_t au_cpb_removal_delay_length = kNotSet;
    std::uint32_t dpb_output_delay_length = kNotSet;
    std::vector<SubLayerHrdParameters> subLayers;
};

// E.2.1.
struct VuiParameters {
    Flag aspect_ratio_info_present_flag = kFlagNotSet;
    // The parser's GetFormat looks 1 to 16 up in a table and takes 255 from sar_width and
    // sar_height; everything else, kNotSet included, counts as square samples.
    std::uint32_t aspect_ratio_idc = kNotSet;
    std::uint32_t sar_width = kNotSet;
    std::uint32_t sar_height = kNotSet;
    Flag overscan_info_present_flag = kFlagNotSet;
    Flag overscan_appropriate_flag = kFlagNotSet;
    Flag video_signal_type_present_flag = kFlagNotSet;
    std::uint32_t video_format = kNotSet;
    // The sense turns round on the way out: 1 here becomes range 0 in zebmm::VideoFormat.
    Flag video_full_range_flag = kFlagNotSet;
    Flag colour_description_present_flag = kFlagNotSet;
    std::uint32_t colour_primaries = kNotSet;
    std::uint32_t transfer_characteristics = kNotSet;
    std::uint32_t matrix_coeffs = kNotSet;
    Flag chroma_loc_info_present_flag = kFlagNotSet;
    std::uint32_t chroma_sample_loc_type_top_field = kNotSet;
    std::uint32_t chroma_sample_loc_type_bottom_field = kNotSet;
    Flag neutral_chroma_indication_flag = kFlagNotSet;
    Flag field_seq_flag = kFlagNotSet;
    Flag frame_field_info_present_flag = kFlagNotSet;
    Flag default_display_window_flag = kFlagNotSet;
    std::uint32_t def_disp_win_left_offset = kNotSet;
    std::uint32_t def_disp_win_right_offset = kNotSet;
    std::uint32_t def_disp_win_top_offset = kNotSet;
    std::uint32_t def_disp_win_bottom_offset = kNotSet;
    Flag vui_timing_info_present_flag = kFlagNotSet;
    // One tick lasts vui_num_units_in_tick / vui_time_scale seconds: 1001 and 60000 give about
    // 59.94 ticks a second.
    std::uint32_t vui_num_units_in_tick = kNotSet;
    std::uint32_t vui_time_scale = kNotSet;
    Flag vui_poc_proportional_to_timing_flag = kFlagNotSet;
    std::uint32_t vui_num_ticks_poc_diff_one = kNotSet;
    Flag vui_hrd_parameters_present_flag = kFlagNotSet;
    HrdParameters hrd;
    Flag bitstream_restriction_flag = kFlagNotSet;
    Flag tiles_fixed_structure_flag = kFlagNotSet;
    Flag motion_vectors_over_pic_boundaries_flag = kFlagNotSet;
    Flag restricted_ref_pic_lists_flag = kFlagNotSet;
    // Read it behind bitstream_restriction_flag; without that the parser captures 0, the value
    // H.265 infers.
    std::uint32_t min_spatial_segmentation_idc = kNotSet;
    std::uint32_t max_bytes_per_pic_denom = kNotSet;
    std::uint32_t max_bits_per_min_cu_denom = kNotSet;
    std::uint32_t log2_max_mv_length_horizontal = kNotSet;
    std::uint32_t log2_max_mv_length_vertical = kNotSet;
};

// 7.3.2.1.
struct VideoParameterSet {
    std::uint32_t vps_video_parameter_set_id = kNotSet;
    Flag vps_base_layer_internal_flag = kFlagNotSet;
    Flag vps_base_layer_available_flag = kFlagNotSet;
    std::uint32_t vps_max_layers = kNotSet;
    std::uint32_t vps_max_sub_layers = kNotSet;
    Flag vps_temporal_id_nesting_flag = kFlagNotSet;
    ProfileTierLevel profileTierLevel;
    Flag vps_sub_layer_ordering_info_present_flag = kFlagNotSet;
    std::vector<std::uint32_t> vps_max_dec_pic_buffering;
    std::vector<std::uint32_t> vps_max_num_reorder_pics;
    // Kept with its plus 1, since 0 means no limit. Otherwise the limit is
    // vps_max_num_reorder_pics + this - 1 pictures: 2 and 3 give 4.
    std::vector<std::uint32_t> vps_max_latency_increase_plus1;
    std::uint32_t vps_max_layer_id = kNotSet;
    std::uint32_t vps_num_layer_sets = kNotSet;
    std::vector<std::vector<Flag>> layer_id_included_flag;
    Flag vps_timing_info_present_flag = kFlagNotSet;
    std::uint32_t vps_num_units_in_tick = kNotSet;
    std::uint32_t vps_time_scale = kNotSet;
    Flag vps_poc_proportional_to_timing_flag = kFlagNotSet;
    std::uint32_t vps_num_ticks_poc_diff_one = kNotSet;
    std::uint32_t vps_num_hrd_parameters = kNotSet;
    // This list and the next two run in parallel, one entry per HRD structure. A
    // cprms_present_flag of 0 means that the structure takes its common part from the one before
    // it.
    std::vector<std::uint32_t> hrd_layer_set_idx;
    std::vector<Flag> cprms_present_flag;
    std::vector<HrdParameters> hrd;
    Flag vps_extension_flag = kFlagNotSet;
};

// 7.3.2.2.
struct SeqParameterSet {
    std::uint32_t sps_video_parameter_set_id = kNotSet;
    std::uint32_t sps_max_sub_layers = kNotSet;
    Flag sps_temporal_id_nesting_flag = kFlagNotSet;
    ProfileTierLevel profileTierLevel;
    std::uint32_t sps_seq_parameter_set_id = kNotSet;
    std::uint32_t chroma_format_idc = kNotSet;
    Flag separate_colour_plane_flag = kFlagNotSet;
    std::uint32_t pic_width_in_luma_samples = kNotSet;
    std::uint32_t pic_height_in_luma_samples = kNotSet;
    Flag conformance_window_flag = kFlagNotSet;
    // In chroma units: with 4:2:0 a conf_win_bottom_offset of 4 removes 8 luma lines. GetFormat
    // multiplies the four offsets without testing the flag above, so an absent window has to be
    // held as 0, not as kNotSet.
    std::uint32_t conf_win_left_offset = kNotSet;
    std::uint32_t conf_win_right_offset = kNotSet;
    std::uint32_t conf_win_top_offset = kNotSet;
    std::uint32_t conf_win_bottom_offset = kNotSet;
    std::uint32_t BitDepthY = kNotSet;
    std::uint32_t BitDepthC = kNotSet;
    std::uint32_t log2_max_pic_order_cnt_lsb = kNotSet;
    Flag sps_sub_layer_ordering_info_present_flag = kFlagNotSet;
    std::vector<std::uint32_t> sps_max_dec_pic_buffering;
    std::vector<std::uint32_t> sps_max_num_reorder_pics;
    std::vector<std::uint32_t> sps_max_latency_increase_plus1;
    // Added to the next value it is log2 of the coding tree block size, which sets the bit length
    // of slice_segment_address: 3 + 3 gives 64, so 1920x1088 has 30 by 17 blocks, 510 in all, and
    // the address takes 9 bits.
    std::uint32_t log2_min_luma_coding_block_size = kNotSet;
    std::uint32_t log2_diff_max_min_luma_coding_block_size = kNotSet;

    std::uint32_t log2_min_luma_transform_block_size = kNotSet;
    std::uint32_t log2_diff_max_min_luma_transform_block_size = kNotSet;
    std::uint32_t max_transform_hierarchy_depth_inter = kNotSet;
    std::uint32_t max_transform_hierarchy_depth_intra = kNotSet;
    Flag scaling_list_enabled_flag = kFlagNotSet;
    Flag sps_scaling_list_data_present_flag = kFlagNotSet;
    ScalingLists scalingLists;
    Flag amp_enabled_flag = kFlagNotSet;
    Flag sample_adaptive_offset_enabled_flag = kFlagNotSet;
    Flag pcm_enabled_flag = kFlagNotSet;
    std::uint32_t pcm_sample_bit_depth_luma = kNotSet;
    std::uint32_t pcm_sample_bit_depth_chroma = kNotSet;
    std::uint32_t log2_min_pcm_luma_coding_block_size = kNotSet;
    std::uint32_t log2_diff_max_min_pcm_luma_coding_block_size = kNotSet;
    Flag pcm_loop_filter_disabled_flag = kFlagNotSet;
    std::uint32_t num_short_term_ref_pic_sets = kNotSet;
    // Keep them in stream order: a set can be predicted from an earlier one, and slices name a set
    // by its index.
    std::vector<ShortTermRefPicSet> shortTermRefPicSets;
    Flag long_term_ref_pics_present_flag = kFlagNotSet;
    std::uint32_t num_long_term_ref_pics_sps = kNotSet;
    std::vector<std::uint32_t> lt_ref_pic_poc_lsb_sps;
    std::vector<Flag> used_by_curr_pic_lt_sps_flag;
    Flag sps_temporal_mvp_enabled_flag = kFlagNotSet;
    Flag strong_intra_smoothing_enabled_flag = kFlagNotSet;
    Flag vui_parameters_present_flag = kFlagNotSet;
    VuiParameters vui;
    Flag sps_extension_present_flag = kFlagNotSet;
    Flag sps_range_extension_flag = kFlagNotSet;
    Flag sps_multilayer_extension_flag = kFlagNotSet;
    std::uint32_t sps_extension_6bits = kNotSet;

    // How many luma samples one chroma sample spans across and down: 2 and 2 for 4:2:0, 2 and 1
    // for 4:2:2, 1 and 1 for 4:4:4. These two are bytes, so 255 marks them as not derived, where
    // kNotSet would not fit.
    std::uint8_t SubWidthC = 255;
    std::uint8_t SubHeightC = 255;
};

// 7.3.2.3.
struct PicParameterSet {
    std::uint32_t pps_pic_parameter_set_id = kNotSet;
    std::uint32_t pps_seq_parameter_set_id = kNotSet;
    Flag dependent_slice_segments_enabled_flag = kFlagNotSet;
    Flag output_flag_present_flag = kFlagNotSet;
    // The number of slice_reserved_flag bits ahead of slice_type; with a wrong count slice_type is
    // read from the wrong place.
    std::uint32_t num_extra_slice_header_bits = kNotSet;

    Flag sign_data_hiding_enabled_flag = kFlagNotSet;
    Flag cabac_init_present_flag = kFlagNotSet;
    std::uint32_t num_ref_idx_l0_default_active = kNotSet;
    std::uint32_t num_ref_idx_l1_default_active = kNotSet;
    // 26 plus the coded value. Streams deeper than 8 bits may go below 0: 10 bits allow -12, coded
    // as -38, hence the signed type.
    std::int32_t init_qp = kSignedNotSet;
    Flag constrained_intra_pred_flag = kFlagNotSet;
    Flag transform_skip_enabled_flag = kFlagNotSet;
    Flag cu_qp_delta_enabled_flag = kFlagNotSet;
    std::uint32_t diff_cu_qp_delta_depth = kNotSet;
    std::int32_t pps_cb_qp_offset = kSignedNotSet;
    std::int32_t pps_cr_qp_offset = kSignedNotSet;
    Flag pps_slice_chroma_qp_offsets_present_flag = kFlagNotSet;
    Flag weighted_pred_flag = kFlagNotSet;
    Flag weighted_bipred_flag = kFlagNotSet;
    Flag transquant_bypass_enabled_flag = kFlagNotSet;
    Flag tiles_enabled_flag = kFlagNotSet;
    Flag entropy_coding_sync_enabled_flag = kFlagNotSet;
    std::uint32_t num_tile_columns = kNotSet;
    std::uint32_t num_tile_rows = kNotSet;
    Flag uniform_spacing_flag = kFlagNotSet;
    std::vector<std::uint32_t> column_width;
    std::vector<std::uint32_t> row_height;
    Flag loop_filter_across_tiles_enabled_flag = kFlagNotSet;
    Flag pps_loop_filter_across_slices_enabled_flag = kFlagNotSet;
    Flag deblocking_filter_control_present_flag = kFlagNotSet;
    Flag deblocking_filter_override_enabled_flag = kFlagNotSet;
    Flag pps_deblocking_filter_disabled_flag = kFlagNotSet;
    // Held at half size as coded; the deblocking offset is twice this, so 3 means 6.
    std::int32_t pps_beta_offset_div2 = kSignedNotSet;
    std::int32_t pps_tc_offset_div2 = kSignedNotSet;
    Flag pps_scaling_list_data_present_flag = kFlagNotSet;
    ScalingLists scalingLists;
    Flag lists_modification_present_flag = kFlagNotSet;
    std::uint32_t log2_parallel_merge_level = kNotSet;
    Flag slice_segment_header_extension_present_flag = kFlagNotSet;
    Flag pps_extension_present_flag = kFlagNotSet;
    Flag pps_range_extension_flag = kFlagNotSet;
    Flag pps_multilayer_extension_flag = kFlagNotSet;
    std::uint32_t pps_extension_6bits = kNotSet;
};

// 7.3.6.1, up to slice_type.
struct SliceSegmentHeader {
    Flag first_slice_segment_in_pic_flag = kFlagNotSet;
    Flag no_output_of_prior_pics_flag = kFlagNotSet;
    std::uint32_t slice_pic_parameter_set_id = kNotSet;
    // A dependent segment has no slice_type of its own in the stream; it shares that of the
    // independent segment before it.
    Flag dependent_slice_segment_flag = kFlagNotSet;
    std::uint32_t slice_segment_address = kNotSet;
    std::vector<Flag> slice_reserved_flag;
    std::uint32_t slice_type = kNotSet; // 0 B, 1 P, 2 I
};

// What the last parsed frame shows of the stream's format: its parameter set units as they stand in the frame, with
// emulation prevention, and a few values of its sequence parameter set.
struct VideoFormat {
    // Must equal ParserBase<Video>::kSerializedFormatSize: the parser passes its caller's array on
    // by reference, and an array of another length does not convert.
    static constexpr std::size_t kSerializedSize = 256;

    std::vector<std::uint8_t> vps;
    std::vector<std::uint8_t> sps;
    std::vector<std::uint8_t> pps;
    ProfileTierLevel profileTierLevel;
    std::uint32_t min_spatial_segmentation_idc = 0;
    std::uint32_t chroma_format_idc = kNotSet;
    std::uint32_t BitDepthY = kNotSet;
    std::uint32_t BitDepthC = kNotSet;
    std::uint32_t numSubLayers = kNotSet;
    Flag temporalIdNesting = kFlagNotSet;

    // Assigning a fresh object also covers fields added later. The parser calls this as each frame
    // begins, so no set of the previous frame is taken for one of the new frame.
    void Reset() { *this = VideoFormat{}; }
    // Keeps the unit of a VPS, SPS or PPS; false for any other type.
    bool SetNalUnitData(std::uint32_t type, const std::uint8_t* bytes, std::size_t size);
    // The layout: V, vps, S, sps, P, pps, then an 80-byte tail of profile and format values, little-endian. False
    // without writing when it does not fit.
    bool Serialize(std::uint8_t (&data)[kSerializedSize]) const;
};

} // namespace zebmm::h265
