// Streams that ffmpeg encodes and sends as RTP, through the dispatcher, judged by ffmpeg's own decoder.

#include "rtp-packets.h"
#include "support/files.h"
#include "support/process.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <gtest/gtest.h>

#include <map>

namespace zebmm::rtp {
namespace {

using test::Bytes;
using test::Quoted;
using test::Shell;

struct Capture {
    std::vector<Bytes> packets;
    std::string sdp;
};

// Encodes with the given ffmpeg arguments into source, then sends that file unchanged as RTP and records the packets.
Capture Send(const test::TempFolder& folder, const std::string& source, const std::string& encode,
             const std::string& send = "")
{
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y " + encode + " " + Quoted(folder.Path(source)));
    const auto rtp = folder.Path("capture.rtp"), sdp = folder.Path("capture.sdp");
    Shell(test::Python + " " + Quoted(test::ProjectPath("tests/zebmm/rtp/capture-rtp.py")) + " " + Quoted(rtp) + " " +
          Quoted(sdp) + " -re -i " + Quoted(folder.Path(source)) + " -c copy -bsf:v dump_extra=freq=keyframe " + send);
    const auto bytes = test::ReadFile(rtp);
    Capture capture{{}, test::ReadFile(sdp)};
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::size_t n = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        capture.packets.emplace_back(p + 4, p + 4 + n);
        at += 4 + n;
    }
    return capture;
}

struct Delivered {
    std::uint32_t timestamp;
    std::shared_ptr<EncodedFrame> record;
    Bytes bytes;
};

std::vector<Delivered> Deliver(const std::vector<Bytes>& packets, std::uint32_t subType)
{
    MemoryFrameFactory factory;
    DeencapsulatorDispatcher dispatcher(&factory);
    std::vector<Delivered> frames;
    for (const auto& bytes : packets) {
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        dispatcher.ProcessRtpPacket(&packet, subType);
        auto& d = (subType & kVideoMask) ? dispatcher.m_video : dispatcher.m_audio;
        std::shared_ptr<EncodedFrame> frame;
        std::uint32_t timestamp;
        while (d && d->GetFrame(frame, timestamp))
            frames.push_back({timestamp, frame, ReadFrameBytes(*frame)});
    }
    return frames;
}

// The elementary stream that ffmpeg reads: start codes before length-prefixed NAL units, the rest as they are.
std::string Elementary(const std::vector<Delivered>& frames, std::uint32_t subType)
{
    std::string out;
    for (const auto& f : frames) {
        if (subType == rmstH264 || subType == rmstH265) {
            for (const auto& unit : test::SplitLengthPrefixed(f.bytes)) {
                out += std::string("\0\0\0\1", 4);
                out.append(unit.begin(), unit.end());
            }
        } else if (subType == rmstH263) {
            const std::size_t header = (f.bytes[0] & 0x80) ? ((f.bytes[0] & 0x40) ? 12 : 8) : 4;
            out.append(f.bytes.begin() + header, f.bytes.end());
        } else {
            out.append(f.bytes.begin(), f.bytes.end());
        }
    }
    return out;
}

std::string FrameMd5(const std::string& path, const std::string& format)
{
    auto text = Shell("ffmpeg -nostdin -hide_banner -loglevel error " + (format.empty() ? "" : "-f " + format) +
                      " -i " + Quoted(path) + " -map 0:v -f framemd5 -");
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        const auto line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '#')
            lines += line.substr(line.rfind(',') + 1) + "\n"; // the hash, without the times
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

struct Stream {
    const char* name;
    std::uint32_t subType;
    const char* file;
    const char* format;
    std::string encode;
    std::string send = {};
};

const std::string kSource = "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -pix_fmt yuv420p ";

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
        {"mpeg-4", rmstMpeg4, "s.nut", "m4v", kSource + "-c:v mpeg4 -g 12"},
        {"h.263", rmstH263, "s.nut", "h263",
         "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -c:v h263 -g 12 -f nut", "-rtpflags rfc2190"},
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
        const auto expected = FrameMd5(folder.Path(s.file), "");
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 40) << s.name;
        EXPECT_EQ(FrameMd5(folder.Path("out"), s.format), expected) << s.name;
    }
}

// Each packet of a short stream lost in turn: a frame that passes without the discontinuity flag is the frame that
// the whole stream gives, and the stream decodes again from the next key frame.
TEST(FfmpegStream, LossBreaksOnlyTheFramesItTouches)
{
    for (const auto& s : {Streams()[1], Streams()[4], Streams()[6]}) {
        test::TempFolder folder;
        auto encode = s.encode;
        encode.replace(encode.find("-frames:v 40"), 12, "-frames:v 8");
        const auto capture = Send(folder, s.file, encode, s.send);
        std::map<std::uint32_t, Bytes> whole;
        for (const auto& f : Deliver(capture.packets, s.subType))
            whole[f.timestamp] = f.bytes;
        for (std::size_t lost = 1; lost < capture.packets.size(); ++lost) {
            auto packets = capture.packets;
            packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(lost));
            for (const auto& f : Deliver(packets, s.subType)) {
                EXPECT_EQ(f.record->prop, 0u);
                if (!f.record->disc) {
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
        std::uint16_t seq = 65500;
        for (const auto& p : capture.packets) {
            const std::size_t header = 12 + 4 * (p[0] & 0x0F);
            const std::uint32_t ts = (std::uint32_t{p[4]} << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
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
