// The memory that a long stream leaves behind in the de-encapsulators, as the sanitizer's allocator counts it.

#include "ffmpeg-rtp.h"
#include "support/files.h"
#include "zebmm/media/memory-frame.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

// The sanitizer runtime's count of the bytes that are allocated and not freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace zebmm::rtp {
namespace {

using test::Bytes;

constexpr std::size_t kFrames = 50000;
constexpr std::size_t kSettled = 1000;
constexpr std::size_t kAllowedGrowth = 64 * 1024;

bool IsDelimiterInAggregate(const Bytes& packet)
{
    const std::size_t header = 12 + 4 * (packet[0] & 0x0F);
    return packet.size() > header + 6 && (packet[header] >> 1) == 48 && ((packet[header + 4] >> 1) & 0x3F) == 35;
}

// An H.265 stream whose access units each begin with a delimiter inside an aggregation packet, as payloaders send
// them, played again and again with running sequence numbers and timestamps.
TEST(Memory, AnH265StreamWithDelimitersInAggregatesKeepsItsLevel)
{
    test::TempFolder folder;
    const auto capture = test::Send(folder, "s.nut",
                                    "-f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 25 -pix_fmt yuv420p "
                                    "-c:v libx265 -x265-params log-level=0:aud=1:keyint=25",
                                    "-bsf:v dump_extra=freq=keyframe");
    ASSERT_TRUE(std::any_of(capture.packets.begin(), capture.packets.end(), IsDelimiterInAggregate));

    MemoryFrameFactory factory;
    DeencapsulatorDispatcher dispatcher(&factory);
    std::uint16_t seq = 0;
    std::size_t frames = 0, broken = 0, settled = 0;
    for (std::uint32_t round = 0; frames < kFrames; ++round) {
        for (auto bytes : capture.packets) {
            bytes[2] = static_cast<std::uint8_t>(seq >> 8);
            bytes[3] = static_cast<std::uint8_t>(seq++);
            const std::uint32_t ts =
                ((std::uint32_t{bytes[4]} << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]) + round * 25 * 3600;
            for (int i = 0; i < 4; ++i)
                bytes[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
            RtpPacket packet;
            packet.Set(bytes.data(), bytes.size());
            dispatcher.ProcessRtpPacket(&packet, rmstH265);
            std::shared_ptr<EncodedFrame> frame;
            while (dispatcher.m_video->GetFrame(frame)) {
                broken += frame->disc;
                if (++frames == kSettled)
                    settled = __sanitizer_get_current_allocated_bytes();
            }
        }
    }
    const std::size_t after = __sanitizer_get_current_allocated_bytes();
    std::cout << "allocated after " << kSettled << " frames: " << settled << " bytes, after " << frames
              << " frames: " << after << " bytes\n";
    EXPECT_EQ(broken, 0u);
    EXPECT_LE(after, settled + kAllowedGrowth);
}

} // namespace
} // namespace zebmm::rtp
