// Streams that ffmpeg sends with their configuration only in the SDP, through the patcher and the dispatcher, judged
// by ffmpeg's decoder.

#include "onvif/rtppatchers/patcher-aac.h"
#include "onvif/rtppatchers/patcher-h264.h"
#include "onvif/rtppatchers/patcher-h265.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"
#include "zebmm/rtp/ffmpeg-rtp.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using test::Bytes;
using namespace zebmm::rtp;

// Gives Deliver a filter that puts one packet through the patcher and returns what takes its
// place: the packets the patcher made, then the packet itself if it passed. The patcher is held by
// reference and changes with each packet, so it must outlive the filter and see the packets in
// sending order; the fmtp is copied.
test::Patch Through(PatcherBase& patcher, const std::string& fmtp)
{
    return [&patcher, fmtp](Bytes& packet) {
        patcher.SetFmtp(fmtp);
        const bool pass = patcher.ProcessRtpPacket(packet.data(), packet.size());
        auto out = std::move(patcher.GetOutputPackets());
        // A moved-from vector has no promised content, so it is emptied before the next packet
        // adds to it.
        patcher.GetOutputPackets().clear();
        if (pass)
            out.push_back(packet);
        // A packet that did not pass can still yield output: the AAC patcher answers false and
        // leaves its rewritten packet in the list.
        return out;
    };
}

const std::string kSource = "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 30 -pix_fmt yuv420p ";

TEST(PatcherStream, ParameterSetsOnlyInTheSdpAreInsertedBeforeEachKeyFrame)
{
    const struct {
        const char* name;
        std::uint32_t subType;
        const char* format;
        std::string encode;
    } cases[] = {
        {"x264", rmstH264, "h264", kSource + "-c:v libx264 -g 10 -bf 2"},
        // Four slices a picture, each key slice fragmented at 1200 bytes: the sets go before the first slice only.
        {"x264 slices", rmstH264, "h264", kSource + "-c:v libx264 -g 10 -slices 4"},
        {"x265", rmstH265, "hevc", kSource + "-c:v libx265 -x265-params log-level=0:keyint=10:repeat-headers=0"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const auto capture = test::Send(folder, "s.nut", c.encode);
        const auto fmtp = test::FmtpOf(capture.sdp);
        // If ffmpeg put no sets into the SDP, there would be nothing to insert and the comparison
        // below would prove nothing.
        ASSERT_NE(fmtp.find("sprop-"), std::string::npos) << c.name << ": " << capture.sdp;
        PatcherH264 h264;
        PatcherH265 h265;
        PatcherBase& patcher = c.subType == rmstH264 ? static_cast<PatcherBase&>(h264) : h265;
        const auto frames = test::Deliver(capture.packets, c.subType, Through(patcher, fmtp));
        // 7 is the H.264 SPS and 33 the H.265 SPS. The type sits in the low five bits of the first
        // byte for H.264 (0x67 gives 7) and above the lowest bit for H.265 (0x42 gives 33).
        const std::uint8_t spsType = c.subType == rmstH264 ? 7 : 33;
        for (const auto& f : frames) {
            EXPECT_FALSE(f.record->disc) << c.name << " " << f.record->seq;
            int sets = 0;
            for (const auto& unit : test::SplitLengthPrefixed(f.bytes))
                sets += !unit.empty() && (c.subType == rmstH264 ? unit[0] & 0x1F : unit[0] >> 1) == spsType;
            // Zero is allowed because pictures between key frames carry no set; two would mean
            // that a later slice got sets of its own.
            EXPECT_LE(sets, 1) << c.name << ": a picture split by its parameter sets";
        }
        test::WriteFile(folder.Path("out"), test::Elementary(frames, c.subType));
        EXPECT_EQ(test::FrameMd5(folder.Path("out"), c.format), test::FrameMd5(folder.Path("s.nut"), "")) << c.name;

        // Without the patcher no picture decodes.
        test::WriteFile(folder.Path("bare"), test::Elementary(test::Deliver(capture.packets, c.subType), c.subType));
        // This shows that the match above is owed to the patcher and not to sets already in the
        // stream.
        EXPECT_THROW(test::FrameMd5(folder.Path("bare"), c.format), std::runtime_error) << c.name;
    }
}

TEST(PatcherStream, AacUnitsGetAdtsHeadersWhenAggregatedAndWhenFragmented)
{
    // At 320 kbit/s and 44100 Hz a unit of 1024 samples averages about 929 bytes, so packets of
    // 500 bytes force fragments, while the lower rates let several units share a packet.
    const struct {
        const char* name;
        std::string encode;
        std::string send;
    } cases[] = {
        {"tone", "-f lavfi -i sine=frequency=440:duration=3 -c:a aac -b:a 96k", ""},
        {"silence", "-f lavfi -i anullsrc=r=48000:cl=mono -t 3 -c:a aac", ""},
        {"fragmented", "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a aac -b:a 320k", "-pkt_size 500"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const auto capture = test::Send(folder, "s.nut", c.encode, c.send);
        PatcherAAC patcher;
        const auto frames = test::Deliver(capture.packets, rmstAac, Through(patcher, test::FmtpOf(capture.sdp)));
        ASSERT_FALSE(frames.empty()) << c.name;
        for (const auto& f : frames)
            EXPECT_FALSE(f.record->disc) << c.name;
        test::WriteFile(folder.Path("out.aac"), test::Elementary(frames, rmstAac));
        const auto got = test::FrameMd5(folder.Path("out.aac"), "aac", "a");
        const auto expected = test::FrameMd5(folder.Path("s.nut"), "", "a");
        // ffmpeg keeps its last few units back; all that it sent decodes as the source does.
        ASSERT_GT(got.size(), expected.size() * 9 / 10) << c.name;
        // An empty result would equal an empty prefix, which is why the length is checked before
        // the content.
        EXPECT_EQ(got, expected.substr(0, got.size())) << c.name;
    }
}

} // namespace
} // namespace ONVIF
