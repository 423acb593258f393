/*
 * Checks the H.265 parser against real streams and against NAL units made by hand. For real
 * streams, ffmpeg encodes one picture and its trace_headers filter prints the syntax elements; the
 * parser gets the same units, and both sets of values are compared by name. FrameOf turns units
 * into the length-prefixed frames that the parser reads, and SequenceParameterSet writes a minimal
 * set bit by bit. The other tests cover frame types, the range of set identifiers, skipped SEI
 * messages and emulation prevention. The ones that check messages install a log dispatcher and
 * read its recording afterwards.
 */
#include "support/files.h"
#include "support/process.h"
#include "support/recording-sink.h"
#include "zebmm/media/memory-frame.h"
#include "zebmm/parser/parser-h265.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <map>

namespace zebmm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts a 32-bit length, high byte first, before each unit in place of an Annex B start code; a
// unit of 5000 bytes is preceded by 00 00 13 88. An empty list gives a frame without any data.
std::shared_ptr<AppendableEncodedFrame> FrameOf(const std::vector<Bytes>& units)
{
    static MemoryFrameFactory factory;
    auto frame = factory.CreateFrame();
    for (const auto& unit : units) {
        const std::uint8_t length[] = {
            static_cast<std::uint8_t>(unit.size() >> 24), static_cast<std::uint8_t>(unit.size() >> 16),
            static_cast<std::uint8_t>(unit.size() >> 8), static_cast<std::uint8_t>(unit.size())};
        frame->Append(length, 4);
        frame->Append(unit.data(), unit.size());
    }
    return frame;
}

// The NAL units of an Annex B stream up to the first slice, that slice included.
std::vector<Bytes> FirstAccessUnit(const std::string& stream)
{
    std::vector<Bytes> units;
    // The length 3 is needed because the literal starts with a zero byte; without it the search
    // string would be empty and match at once.
    std::size_t at = stream.find(std::string("\0\0\1", 3));
    while (at != std::string::npos) {
        const auto begin = at + 3;
        auto end = stream.find(std::string("\0\0\1", 3), begin);
        auto unitEnd = end == std::string::npos ? stream.size() : end;
        // Zeros before the next start code are padding or the first byte of a four-byte start
        // code. They can be cut because a NAL unit doesn't end in a zero byte.
        while (unitEnd > begin && stream[unitEnd - 1] == 0)
            --unitEnd;
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                           stream.begin() + static_cast<std::ptrdiff_t>(unitEnd));
        // The type is the six bits above the lowest bit of the first byte. Types below 32 are
        // slices: 0x40 gives 32, a video parameter set, and goes on, while 0x26 gives 19, an IDR
        // slice, and ends the search.
        if (((units.back()[0] >> 1) & 0x3F) < 32)
            break;
        at = end;
    }
    return units;
}

// The value of each syntax element of the first parameter sets, as ffmpeg's trace_headers reads them.
std::map<std::string, long long> TracedHeaders(const std::string& path)
{
    // The filter writes to the log on stderr, hence the redirection into the text that is read.
    // Stream copy keeps the encoded headers as they are.
    const auto text = test::Shell("ffmpeg -nostdin -hide_banner -i " + test::Quoted(path) +
                                  " -frames:v 1 -c copy -bsf:v trace_headers -f null - 2>&1");
    std::map<std::string, long long> values;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const auto line = text.substr(at, end - at);
        at = end + 1;
        const auto equals = line.rfind(" = ");
        if (line.find("[trace_headers") == std::string::npos || equals == std::string::npos)
            continue;
        // "[trace_headers @ 0x...] 161   name   bits = value"
        std::size_t p = line.find(']') + 1;
        while (p < line.size() && line[p] == ' ')
            ++p;
        p = line.find(' ', p);
        while (p < line.size() && line[p] == ' ')
            ++p;
        const auto name = line.substr(p, line.find(' ', p) - p);
        long long value = 0;
        // from_chars leaves value at 0 when no number follows the equals sign. The 3 is the length
        // of the separator.
        std::from_chars(line.data() + equals + 3, line.data() + line.size(), value);
        values.emplace(name, value); // the first one
    }
    return values;
}

// A scaling list file of x265: every list, its coefficients counting up from 16, and the DC values.
std::string ScalingListFile()
{
    std::string text;
    // The two large sizes have 64 coefficients as well, because H.265 codes them as an 8 x 8 grid
    // that is scaled up, plus a separate DC value.
    for (const auto& [size, count] : {std::pair{"4X4", 16}, {"8X8", 64}, {"16X16", 64}, {"32X32", 64}}) {
        for (const char* mode : {"INTRA", "INTER"}) {
            for (const char* component : {"LUMA", "CHROMAU", "CHROMAV"}) {
                const auto name = std::string(mode) + size + "_" + component;
                text += name + " =\n";
                // The values run from 16 to 22 and start over: index 6 gives 22 and index 7 gives
                // 16. Lines break after eight values and after the last.
                for (int i = 0; i < count; ++i)
                    text += std::to_string(16 + i % 7) + (i % 8 == 7 || i + 1 == count ? ",\n" : ",");
                if (count == 64 && std::string(size) != "8X8")
                    text += name + "_DC =\n18\n";
            }
        }
    }
    return text;
}

TEST(ParserH265, ReadsParameterSetsAsFfmpegDoesAtFullDepth)
{
    test::TempFolder folder;
    test::WriteFile(folder.Path("lists.txt"), ScalingListFile());
    const struct {
        const char* name;
        std::string params;
        bool lists;
    } cases[] = {
        {"vui, hrd and sub-layers",
         "hrd=1:vbv-bufsize=2000:vbv-maxrate=1000:scaling-list=default:temporal-layers=1:colorprim=bt709:"
         "transfer=bt709:colormatrix=bt709:range=full:sar=4:cbqpoffs=2",
         false},
        {"scaling lists", "scaling-list=" + folder.Path("lists.txt"), true},
    };
    for (const auto& c : cases) {
        const auto path = folder.Path("s.hevc");
        test::Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 "
                    "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params log-level=0:" +
                    test::Quoted(c.params) + " " + test::Quoted(path));
        const auto traced = TracedHeaders(path);
        // A fresh parser for each case keeps the sets of the first stream out of the second; the
        // size check below and the use of begin() rely on that.
        ParserH265 parser(3);
        ASSERT_TRUE(parser.ParseFrame(FrameOf(FirstAccessUnit(test::ReadFile(path))))) << c.name;
        ASSERT_EQ(parser.SequenceParameterSets().size(), 1u) << c.name;
        const auto& vps = parser.VideoParameterSets().begin()->second;
        const auto& sps = parser.SequenceParameterSets().begin()->second;
        const auto& pps = parser.PictureParameterSets().begin()->second;

        // The parser's fields have the offsets of the coded elements added already, so the number
        // in a name such as one ending in minus1 or minus26 is taken off again: a
        // vps_max_sub_layers of 1 is compared as 0.
        std::map<std::string, long long> ours = {
            {"vps_max_sub_layers_minus1", vps.vps_max_sub_layers - 1},
            {"vps_timing_info_present_flag", vps.vps_timing_info_present_flag},
            {"sps_max_sub_layers_minus1", sps.sps_max_sub_layers - 1},
            {"general_profile_idc", sps.profileTierLevel.general.profile_idc},
            {"general_level_idc", sps.profileTierLevel.general_level_idc},
            {"chroma_format_idc", sps.chroma_format_idc},
            {"pic_width_in_luma_samples", sps.pic_width_in_luma_samples},
            {"pic_height_in_luma_samples", sps.pic_height_in_luma_samples},
            {"conformance_window_flag", sps.conformance_window_flag},
            {"conf_win_bottom_offset", sps.conf_win_bottom_offset},
            {"log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb - 4},
            {"log2_diff_max_min_luma_coding_block_size", sps.log2_diff_max_min_luma_coding_block_size},
            {"scaling_list_enabled_flag", sps.scaling_list_enabled_flag},
            {"num_short_term_ref_pic_sets", sps.num_short_term_ref_pic_sets},
            {"amp_enabled_flag", sps.amp_enabled_flag},
            {"sample_adaptive_offset_enabled_flag", sps.sample_adaptive_offset_enabled_flag},
            {"sps_temporal_mvp_enabled_flag", sps.sps_temporal_mvp_enabled_flag},
            {"strong_intra_smoothing_enabled_flag", sps.strong_intra_smoothing_enabled_flag},
            {"vui_parameters_present_flag", sps.vui_parameters_present_flag},
            {"init_qp_minus26", pps.init_qp - 26},
            {"num_ref_idx_l0_default_active_minus1", pps.num_ref_idx_l0_default_active - 1},
            {"cu_qp_delta_enabled_flag", pps.cu_qp_delta_enabled_flag},
            {"pps_cb_qp_offset", pps.pps_cb_qp_offset},
            {"entropy_coding_sync_enabled_flag", pps.entropy_coding_sync_enabled_flag},
            {"log2_parallel_merge_level_minus2", pps.log2_parallel_merge_level - 2},
        };
        if (c.lists) {
            // DC values exist from the 16 x 16 size on, so index 0 in the trace is lists[2] here.
            // A dc_coef of 18 is compared as 10.
            const auto& lists = sps.scalingLists.lists;
            ours.insert({{"sps_scaling_list_data_present_flag", sps.sps_scaling_list_data_present_flag},
                         {"scaling_list_pred_mode_flag[0][0]", lists[0][0].scaling_list_pred_mode_flag},
                         {"scaling_list_delta_coeff[0][0][1]", lists[0][0].scaling_list_delta_coef.at(1)},
                         {"scaling_list_delta_coeff[3][0][63]", lists[3][0].scaling_list_delta_coef.at(63)},
                         {"scaling_list_dc_coef_minus8[0][0]", lists[2][0].dc_coef - 8}});
        } else {
            const auto& vui = sps.vui;
            // Both containers are indexed just below, so an empty one has to end the test here.
            // The hrd and vbv options of this case are what makes the encoder write them.
            ASSERT_FALSE(vui.hrd.subLayers.empty());
            ASSERT_FALSE(vui.hrd.subLayers[0].nal.empty());
            const auto& cpb = vui.hrd.subLayers[0].nal[0];
            ours.insert({{"aspect_ratio_idc", vui.aspect_ratio_idc},
                         {"video_full_range_flag", vui.video_full_range_flag},
                         {"colour_primaries", vui.colour_primaries},
                         {"transfer_characteristics", vui.transfer_characteristics},
                         {"matrix_coefficients", vui.matrix_coeffs},
                         {"vui_num_units_in_tick", vui.vui_num_units_in_tick},
                         {"vui_time_scale", vui.vui_time_scale},
                         {"vui_hrd_parameters_present_flag", vui.vui_hrd_parameters_present_flag},
                         {"nal_hrd_parameters_present_flag", vui.hrd.nal_hrd_parameters_present_flag},
                         {"bit_rate_scale", vui.hrd.bit_rate_scale},
                         {"bit_rate_value_minus1[0]", cpb.bit_rate_value - 1},
                         {"cpb_size_value_minus1[0]", cpb.cpb_size_value - 1},
                         {"bitstream_restriction_flag", vui.bitstream_restriction_flag}});
        }
        for (const auto& [name, value] : ours) {
            const auto found = traced.find(name);
            // A name missing from the trace is a failure, not a skip, and stopping here keeps
            // found->second from being read at the end of the map.
            ASSERT_NE(found, traced.end()) << c.name << ": " << name;
            EXPECT_EQ(value, found->second) << c.name << ": " << name;
        }

        VideoFormat format;
        ASSERT_TRUE(parser.GetFormat(format));
        EXPECT_EQ(format.width, 1920u);
        EXPECT_EQ(format.height, 1080u);
        EXPECT_EQ(format.chromaWidth, 960u);
        EXPECT_EQ(format.chromaHeight, 540u);
        EXPECT_EQ(parser.GetFrameType(), eftI);
    }
}

TEST(ParserH265, TypesFramesByTheirUnitsAndFailsOnUnknownSets)
{
    const Bytes vps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                       0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x5D, 0x95, 0x98, 0x09};
    ParserH265 parser;
    // With no unit at all the parse succeeds and the type is P, so P is the answer when nothing
    // marks the frame as intra.
    EXPECT_TRUE(parser.ParseFrame(FrameOf({})));
    EXPECT_EQ(parser.GetFrameType(), eftP);
    // 0xAC is 1010 1100: the first-slice flag, a flag that intra random access pictures carry, and
    // a single 1 bit, the Exp-Golomb code for PPS 0.
    const Bytes cra = {0x2A, 0x01, 0xAC, 0x00}; // a CRA slice naming PPS 0, never seen
    EXPECT_FALSE(parser.ParseFrame(FrameOf({cra})));
    // The types are 35, 36 and 4. An STSA slice lacks the second flag of the CRA slice, so the
    // same 0xAC names PPS 1: a 1, then 010.
    const Bytes delimiter = {0x46, 0x01, 0x10}, endOfSequence = {0x48, 0x01}, stsa = {0x08, 0x01, 0xAC, 0x00};
    EXPECT_TRUE(parser.ParseFrame(FrameOf({delimiter, vps, endOfSequence}))) << "units that are not read";
    EXPECT_FALSE(parser.ParseFrame(FrameOf({stsa}))) << "STSA is read as a slice, whose PPS is unknown";
}

// A sequence parameter set of one sub-layer, 64 x 64, 4:2:0, as ITU-T H.265 7.3.2.2 orders it up to the coding block
// sizes, with emulation prevention.
Bytes SequenceParameterSet(std::uint32_t id, std::uint32_t bitDepth)
{
    std::string bits;
    const auto put = [&](std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits += (value >> i) & 1 ? '1' : '0';
    };
    // Unsigned Exp-Golomb: value + 1 in binary with one zero in front for each bit after its
    // leading 1. For 4, n is 2 and 5 is 101, giving 00101; 64 takes 13 bits.
    const auto ue = [&](std::uint32_t value) {
        int n = 0;
        while ((value + 1) >> (n + 1))
            ++n;
        put(0, n);
        put(value + 1, n + 1);
    };
    put(0, 4);           // sps_video_parameter_set_id
    put(0, 3);           // sps_max_sub_layers_minus1
    put(1, 1);           // sps_temporal_id_nesting_flag
    put(1, 8);           // general profile space, tier, profile_idc 1
    put(0x60000000, 32); // general_profile_compatibility_flag
    put(0x90, 8);        // progressive and frame-only
    put(0, 32);          // the other constraint flags
    put(0, 8);           //
    put(30, 8);          // general_level_idc
    ue(id);              // sps_seq_parameter_set_id
    ue(1);               // chroma_format_idc
    ue(64);              // pic_width_in_luma_samples
    ue(64);              // pic_height_in_luma_samples
    put(0, 1);           // conformance_window_flag
    // bitDepth is unsigned and must be at least 8, or the difference wraps. A depth of 10 is
    // written as 2, code 011.
    ue(bitDepth - 8);    // bit_depth_luma_minus8
    ue(bitDepth - 8);    // bit_depth_chroma_minus8
    ue(4);               // log2_max_pic_order_cnt_lsb_minus4
    put(1, 1);           // sps_sub_layer_ordering_info_present_flag
    ue(1), ue(0), ue(0); // buffering, reordering, latency
    ue(0), ue(3);        // 8 x 8 to 64 x 64 coding blocks
    put(1, 1);           // rbsp stop bit
    while (bits.size() % 8)
        bits += '0';
    // The NAL header: 0x42 carries type 33, a sequence parameter set, for layer 0.
    Bytes unit = {0x42, 0x01};
    int zeros = 0;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        const auto byte = static_cast<std::uint8_t>(std::stoul(bits.substr(at, 8), nullptr, 2));
        // A 3 goes in where two zeros would be followed by a byte of 0 to 3. The compatibility
        // flags 60 00 00 00 become 60 00 00 03 00, and counting restarts after the inserted byte.
        if (zeros == 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

TEST(ParserH265, KeepsSequenceParameterSetsByTheirOwnIdUpTo15)
{
    zebbase::test::InstalledDispatcher log; // delivers at once, on the thread that logs
    ParserH265 parser;
    EXPECT_TRUE(parser.ParseFrame(FrameOf({SequenceParameterSet(0, 8)})));
    EXPECT_EQ(parser.CapturedFormat().BitDepthY, 8u);
    EXPECT_TRUE(parser.ParseFrame(FrameOf({SequenceParameterSet(5, 10)})));
    EXPECT_EQ(parser.CapturedFormat().BitDepthY, 10u) << "the format of the set in the frame, not of set 0";
    EXPECT_TRUE(parser.ParseFrame(FrameOf({SequenceParameterSet(15, 9)})));
    EXPECT_TRUE(parser.ParseFrame(FrameOf({SequenceParameterSet(16, 12)})));
    std::vector<std::uint32_t> ids;
    for (const auto& [id, set] : parser.SequenceParameterSets())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 5, 15}));
    EXPECT_EQ(parser.SequenceParameterSets().at(5).BitDepthY, 10u);
    const auto records = log.recording->Records();
    // The levels aren't lowered here, so the trace of each unit stays out and the message about
    // set 16 is the single record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Ignoring sequence parameter set 16 with values out of range");
}

TEST(ParserH265, LogsTheSeiMessagesThatItLeavesAlone)
{
    zebbase::test::InstalledDispatcher log;
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    ParserH265 metadataOnly(0);
    Bytes otherId = {0x4E, 0x01, 5, 20};
    for (std::uint8_t i = 0; i < 20; ++i)
        otherId.push_back(i < 16 ? i : 0x11);
    otherId.push_back(0x80);
    // The sizes lie on both sides of a limit: 19 bytes are too few, 20 get as far as the UUID. The
    // check goes by the announced size, as the second unit holds one byte where it promises 19.
    EXPECT_TRUE(metadataOnly.ParseFrame(FrameOf({{0x4E, 0x01, 4, 1, 0xFF, 0x80}, {0x4E, 0x01, 5, 19, 0x80}, otherId})));
    std::vector<std::string> texts;
    for (const auto& record : log.recording->Records())
        texts.push_back(record.text);
    const std::string trace = "Type 39 (layer ID: 0, temporal ID: 0)";
    // The UUID isn't printed in byte order: bytes 4 to 7 appear as 0607-0405 and bytes 8 to 11 as
    // 0b0a-0908. Each unit logs its type before its message.
    const std::vector<std::string> expected = {
        trace,
        "Ignoring payload type 4",
        trace,
        "Parsing SEI with too few bytes in payload (19). Returning without doing anything.",
        trace,
        "Parsing SEI with unknown UUID ({00010203-0607-0405-0b0a-09080f0e0d0c}). Returning without doing anything.",
    };
    EXPECT_EQ(texts, expected);
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 2;
}

TEST(ParserH265, RemovesEmulationPreventionAndBoundsItsRead)
{
    // A PPS whose first bytes carry emulation prevention: 00 00 03 01 is 00 00 01, 00 00 03 04 fails.
    ParserH265 parser;
    EXPECT_FALSE(parser.ParseFrame(FrameOf({{0x44, 0x01, 0x00, 0x00, 0x03, 0x04}})));
    EXPECT_TRUE(parser.ParseFrame(FrameOf({{0x44, 0x01, 0x00, 0x00, 0x03, 0x01}})));
    Bytes big(5000, 0x55);
    big[0] = 0x44;
    big[1] = 0x01;
    EXPECT_TRUE(parser.ParseFrame(FrameOf({big, {0x40, 0x01}})));
    ASSERT_EQ(parser.NalUnits().size(), 2u);
    // Offsets point past the 4-byte length to the unit itself: 4 + 5000 bytes for the first unit,
    // then 4 for the second length, makes 5008.
    EXPECT_EQ(parser.NalUnits()[1].offset, 4u + 5000 + 4);
    EXPECT_EQ(parser.NalUnits()[1].type, h265::VPS_NUT);
}

} // namespace
} // namespace zebmm
