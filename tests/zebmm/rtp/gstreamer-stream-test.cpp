// Streams from GStreamer's payloaders through the dispatcher, judged by ffmpeg's decoder.

#include "ffmpeg-rtp.h"
#include "support/process.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// RFC 2435 3.1.8: the packet with Q 50 and no quantization table header, for a receiver that makes the tables.
Bytes WithoutTables(const Bytes& packet)
{
    Bytes p = packet;
    // Holds for a bare RTP header only, with no CSRCs or extension.
    const std::size_t payload = 12;
    // Bytes 1 to 3 hold the fragment offset; only the fragment at offset zero carries a table
    // header, so later ones change in their Q byte alone.
    const bool first = p[payload + 1] == 0 && p[payload + 2] == 0 && p[payload + 3] == 0;
    p[payload + 5] = 50;
    if (first) {
        // The table header follows the 8-byte JPEG header, and its last two bytes count the table
        // data: two tables of 64 bytes give length 128, so 132 bytes go.
        const std::size_t tables = payload + 8;
        const std::size_t length = (p[tables + 2] << 8) | p[tables + 3];
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(tables),
                p.begin() + static_cast<std::ptrdiff_t>(tables + 4 + length));
    }
    return p;
}

// Delivers one capture twice, with its tables and without them. The encoder's quality has to be
// 50, the Q that WithoutTables writes, or the computed tables would differ from the sent ones and
// so would the image bytes.
TEST(GstreamerStream, JpegOfQuality50DecodesWithComputedTables)
{
    test::TempFolder folder;
    const auto packets = test::SendWithGstreamer(
        folder, "videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240,format=I420 ! jpegenc quality=50 ! "
                "tee name=t t. ! queue ! filesink location=" +
                    test::Quoted(folder.Path("s.mjpeg")) + " t. ! queue ! rtpjpegpay");
    std::vector<Bytes> rewritten;
    for (const auto& p : packets)
        rewritten.push_back(WithoutTables(p));
    const auto sent = test::Deliver(packets, rmstJpeg);
    const auto computed = test::Deliver(rewritten, rmstJpeg);
    ASSERT_EQ(sent.size(), 10u);
    ASSERT_EQ(computed.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(computed[i].bytes, sent[i].bytes) << "image " << i;
    test::WriteFile(folder.Path("out.mjpeg"), test::Elementary(computed, rmstJpeg));
    EXPECT_EQ(test::FrameMd5(folder.Path("out.mjpeg"), "mjpeg"), test::FrameMd5(folder.Path("s.mjpeg"), "mjpeg"));
}

// The tee writes to a file the same access units that go to the payloader, so that file gives the
// expected hashes. An mtu of 700 splits larger NAL units over several packets, and
// config-interval=-1 sends the parameter sets in band with each IDR picture, as no SDP reaches the
// dispatcher.
TEST(GstreamerStream, H264AndH265PayloadersGiveEveryFrame)
{
    const struct {
        const char* name;
        std::uint32_t subType;
        const char* format;
        std::string pipeline;
    } cases[] = {
        {"h265", rmstH265, "hevc",
         "videotestsrc num-buffers=30 ! video/x-raw,width=352,height=288,format=I420 ! x265enc key-int-max=10 "
         "option-string=log-level=0 ! h265parse ! video/x-h265,stream-format=byte-stream,alignment=au ! tee name=t t. "
         "! queue ! filesink location=@ t. ! queue ! "
         "rtph265pay mtu=700 config-interval=-1"},
        {"h264", rmstH264, "h264",
         "filesrc location=# ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! tee name=t t. ! "
         "queue ! filesink location=@ t. ! queue ! rtph264pay mtu=700 config-interval=-1 aggregate-mode=zero-latency"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 30 "
                    "-pix_fmt yuv420p -c:v libx264 -g 10 -bf 2 " +
                    test::Quoted(folder.Path("in.h264")));
        auto pipeline = c.pipeline;
        // '@' stands for the output file in both pipelines, '#' for the input file in the H.264
        // one alone, hence the test before the second replacement.
        pipeline.replace(pipeline.find('@'), 1, test::Quoted(folder.Path("s.es")));
        if (const auto at = pipeline.find('#'); at != std::string::npos)
            pipeline.replace(at, 1, test::Quoted(folder.Path("in.h264")));
        const auto frames = test::Deliver(test::SendWithGstreamer(folder, pipeline), c.subType);
        for (const auto& f : frames)
            EXPECT_FALSE(f.record->disc) << c.name;
        test::WriteFile(folder.Path("out"), test::Elementary(frames, c.subType));
        const auto expected = test::FrameMd5(folder.Path("s.es"), c.format);
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 30) << c.name;
        EXPECT_EQ(test::FrameMd5(folder.Path("out"), c.format), expected) << c.name;
    }
}

} // namespace
} // namespace zebmm::rtp
