// Streams that ffmpeg encodes and sends as RTP, through the dispatcher, judged by ffmpeg's own decoder.

#include "ffmpeg-rtp.h"
#include "support/files.h"
#include "support/process.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <gtest/gtest.h>

#include <map>

namespace zebmm::rtp {
namespace {

using test::Bytes;
using test::Deliver;
using test::Elementary;
using test::FrameMd5;
using test::Send;

// One encoder setup and how to read its result back: file is the container that ffmpeg encodes
// into, and format names the demuxer for the elementary stream, which has no container to identify
// it.
struct Stream {
    const char* name;
    std::uint32_t subType;
    const char* file;
    const char* format;
    std::string encode;
    // Repeats the parameter sets in band before each keyframe; Deliver gets only packets, so sets
    // that stood in the SDP alone would not reach the dispatcher.
    std::string send = "-bsf:v dump_extra=freq=keyframe";
};

const std::string kSource = "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -pix_fmt yuv420p ";

// Tests below pick entries by index, so a new entry belongs at the end. The loss test finds and
// replaces "-frames:v 40" in the encode string, so an entry it picks must contain that text.
std::vector<Stream> Streams()
{
    return {
        {"x264", rmstH264, "s.nut", "h264", kSource + "-c:v libx264 -g 12 -bf 2"},
        {"x264 slices", rmstH264, "s.nut", "h264", kSource + "-c:v libx264 -g 12 -slices 4"},
        {"x264 cbr filler", rmstH264, "s.nut", "h264",
         kSource + "-c:v libx264 -g 12 -b:v 2M -minrate 2M -maxrate 2M -bufsize 1M -x264-params nal-hrd=cbr"},
        {"x265 aud", rmstH265, "s.nut", "hevc", kSource + "-c:v libx265 -x265-params log-level=0:aud=1:keyint=12"},
        {"x265 hash", rmstH265, "s.nut", "hevc", kSource + "-c:v libx265 -x265-params log-level=0:hash=1:keyint=12"},
        {"x265 slices", rmstH265, "s.nut", "hevc",
         kSource + "-c:v libx265 -x265-params log-level=0:slices=3:qp=45:keyint=12"},
        {"jpeg", rmstJpeg, "s.nut", "mjpeg", kSource + "-c:v mjpeg -pix_fmt yuvj420p -huffman default -q:v 5 -f nut"},
        {"mpeg-2", rmstMpeg2, "s.nut", "mpegvideo", kSource + "-c:v mpeg2video -g 12 -bf 0 -f nut"},
        {"mpeg-4", rmstMpeg4, "s.nut", "m4v", kSource + "-c:v mpeg4 -g 12"},
        {"h.263", rmstH263, "s.nut", "h263",
         "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -c:v h263 -g 12 -f nut",
         "-rtpflags rfc2190 -bsf:v dump_extra=freq=keyframe"},
    };
}

TEST(FfmpegStream, EveryFrameArrivesAndDecodesAsTheSource)
{
    for (const auto& s : Streams()) {
        test::TempFolder folder;
        const auto capture = Send(folder, s.file, s.encode, s.send);
        ASSERT_GT(capture.packets.size(), 40u) << s.name;
        const auto frames = Deliver(capture.packets, s.subType);
        std::size_t broken = 0;
        for (const auto& f : frames)
            broken += f.record->disc;
        EXPECT_EQ(broken, 0u) << s.name;
        test::WriteFile(folder.Path("out"), Elementary(frames, s.subType));
        auto expected = FrameMd5(folder.Path(s.file), "");
        // Guards the comparison below: if ffmpeg decoded nothing from either file, two empty
        // strings would pass as equal.
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 40) << s.name;
        // The search starts before the final newline, so it finds the one that ends the line
        // before; of 40 lines the first 39 remain.
        if (s.subType == rmstMpeg2) // its last picture waits for the next one's header
            expected.erase(expected.rfind('\n', expected.size() - 2) + 1);
        EXPECT_EQ(FrameMd5(folder.Path("out"), s.format), expected) << s.name;
    }
}

// The picture types, in presentation order, that ffprobe reports.
std::string PictureTypes(const std::string& path)
{
    const auto text = test::Shell("ffprobe -v error -select_streams v -show_entries frame=pict_type "
                                  "-of compact=p=0:nk=1 " +
                                  test::Quoted(path));
    std::string types;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text[at] == 'I' || text[at] == 'P' || text[at] == 'B')
            types += text[at];
        // Without this break, npos + 1 would wrap to 0 and the loop would start over at the first
        // line.
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return types;
}

TEST(FfmpegStream, FrameTypesAreThoseOfTheEncoder)
{
    const struct {
        const char* name;
        std::uint32_t subType;
        std::string encode;
    } cases[] = {
        {"x264", rmstH264, kSource + "-c:v libx264 -g 12 -bf 2 -sc_threshold 0"},
        {"x265", rmstH265, kSource + "-c:v libx265 -x265-params log-level=0:keyint=12:scenecut=0"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const auto capture = Send(folder, "s.nut", c.encode, "-bsf:v dump_extra=freq=keyframe");
        const auto& first = capture.packets.at(0);
        const std::uint32_t base = (std::uint32_t{first[4]} << 24) | (first[5] << 16) | (first[6] << 8) | first[7];
        std::map<std::uint32_t, char> byTimestamp; // presentation order, counted from the first packet across a wrap
        for (const auto& f : Deliver(capture.packets, c.subType))
            byTimestamp[f.timestamp - base + 0x10000000u] = f.record->type == eftI   ? 'I'
                                                            : f.record->type == eftB ? 'B'
                                                                                     : 'P';
        std::string types;
        for (const auto& [timestamp, type] : byTimestamp)
            types += type;
        const auto expected = PictureTypes(folder.Path("s.nut"));
        EXPECT_EQ(types, expected) << c.name;
        // Without a B picture, presentation and decoding order would agree and the sorting above
        // would go untested.
        EXPECT_NE(expected.find('B'), std::string::npos) << c.name;
    }
}

// Each packet of a short stream lost in turn: the next frame that comes is marked broken (the lost packet's frame is
// dropped or comes broken), and a frame that passes without the discontinuity flag is the frame that the whole
// stream gives.
TEST(FfmpegStream, LossBreaksOnlyTheFramesItTouches)
{
    for (const auto& s :
         {Streams()[1], Streams()[3], Streams()[4], Streams()[6], Streams()[7], Streams()[8], Streams()[9]}) {
        test::TempFolder folder;
        auto encode = s.encode;
        // Every lost packet costs two more deliveries, so the work grows with the square of the
        // packet count; 8 frames keep it small. The 12 is the length of the replaced text.
        encode.replace(encode.find("-frames:v 40"), 12, "-frames:v 8");
        const auto capture = Send(folder, s.file, encode, s.send);
        std::map<std::uint32_t, Bytes> whole;
        for (const auto& f : Deliver(capture.packets, s.subType))
            whole[f.timestamp] = f.bytes;
        // Starts at 1 because a gap shows only against an earlier sequence number; with packet 0
        // gone, the stream would just begin later.
        for (std::size_t lost = 1; lost < capture.packets.size(); ++lost) {
            auto packets = capture.packets;
            packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(lost));
            // Counts the frames complete before the loss, which is also the index of the first
            // frame to come out after it: if packets 0 to 4 give two frames and packet 5 is lost,
            // frames[2] must be flagged. A loss near the end may leave no later frame to check.
            const auto earlier =
                Deliver({capture.packets.begin(), capture.packets.begin() + static_cast<std::ptrdiff_t>(lost)},
                        s.subType)
                    .size();
            const auto frames = Deliver(packets, s.subType);
            if (frames.size() > earlier) {
                EXPECT_TRUE(frames[earlier].record->disc) << s.name << " lost " << lost;
            }
            for (const auto& f : frames) {
                EXPECT_EQ(f.record->prop, 0u);
                if (!f.record->disc) {
                    // A timestamp unknown to the whole stream makes the map yield empty bytes, so
                    // an unflagged frame with content at a wrong time fails too.
                    EXPECT_EQ(f.bytes, whole[f.timestamp]) << s.name << " lost " << lost;
                }
            }
        }
    }
}

// Padding, CSRCs, an extension and a sequence number about to wrap change nothing in the frames.
TEST(FfmpegStream, PaddingCsrcsExtensionAndSequenceWrapGiveTheSameFrames)
{
    for (const auto& s : {Streams()[0], Streams()[3], Streams()[6]}) {
        test::TempFolder folder;
        const auto capture = Send(folder, s.file, s.encode, s.send);
        std::vector<Bytes> dressed;
        // Packets 0 to 35 take 65500 to 65535 and packet 36 takes 0, so the wrap falls inside the
        // stream.
        std::uint16_t seq = 65500;
        for (const auto& p : capture.packets) {
            const std::size_t header = 12 + 4 * (p[0] & 0x0F);
            const std::uint32_t ts = (std::uint32_t{p[4]} << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
            // Timestamp and marker are carried over because they say which packets form a frame.
            // The initializers run in order, so seq has already advanced when the padding is
            // computed: the first packet, 65500, gets 1 + 65501 % 7 = 3 bytes, and the range is 1
            // to 7.
            dressed.push_back(test::MakePacket({.seq = seq++,
                                                .timestamp = ts,
                                                .marker = (p[1] & 0x80) != 0,
                                                .csrcs = 2,
                                                .extension = {1, 2, 3, 4, 5, 6, 7, 8},
                                                .hasExtension = true,
                                                .padding = static_cast<std::uint8_t>(1 + seq % 7)},
                                               Bytes(p.begin() + static_cast<std::ptrdiff_t>(header), p.end())));
        }
        const auto plain = Deliver(capture.packets, s.subType);
        const auto other = Deliver(dressed, s.subType);
        ASSERT_EQ(plain.size(), other.size()) << s.name;
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(plain[i].bytes, other[i].bytes) << s.name << " frame " << i;
    }
}

} // namespace
} // namespace zebmm::rtp
