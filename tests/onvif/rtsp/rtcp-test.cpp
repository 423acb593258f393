/*
 * Checks RTCP reading and writing against packets laid out byte by byte. Compound builds a sender
 * report with a source description behind it, which the reading tests parse whole, cut short or
 * altered. The writing test goes the other way and compares the serialized receiver report with
 * its expected bytes.
 */
#include "onvif/rtsp/rtcp.h"

#include "zebmm/parser/frame-based-metadata-decoding.h"

#include <vector>

#include <gtest/gtest.h>

namespace ONVIF::RTCP {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A sender report with one reception block, followed by a source description, as a compound packet comes.
Bytes Compound(std::uint32_t seconds, std::uint32_t fraction)
{
    // The length field counts 32-bit words less one: 12 stands for 52 bytes, which are 28 of
    // header and sender information and 24 of the reception block.
    Bytes packet = {0x81, 200, 0, 12, 0x12, 0x34, 0x56, 0x78};
    // Most significant byte first, so 0xA0B0C0D0 goes out as A0 B0 C0 D0.
    for (const auto word : {seconds, fraction, 0xA0B0C0D0u, 25u, 3000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            packet.push_back(static_cast<std::uint8_t>(word >> shift));
    packet.resize(packet.size() + 24, 0x55);
    const Bytes sdes = {0x81, 202, 0, 2, 0x12, 0x34, 0x56, 0x78, 1, 2, 'a', 'b'};
    packet.insert(packet.end(), sdes.begin(), sdes.end());
    return packet;
}

TEST(Rtcp, ReadsTheSenderReportThatBeginsACompoundPacket)
{
    const auto packet = Compound(3'900'000'000u, 0x80000000u);
    SenderReport report;
    ASSERT_TRUE(SenderReport::Parse(report, packet.data(), packet.size()));
    EXPECT_EQ(report.ssrc, 0x12345678u);
    EXPECT_EQ(report.rtpTimestamp, 0xA0B0C0D0u);
    EXPECT_EQ(report.packetCount, 25u);
    EXPECT_EQ(report.octetCount, 3000u);
    // The fraction counts in units of 2^-32 s, so 0x80000000 is half a second.
    EXPECT_TRUE(report.time == zebmm::TimeFromNtpSeconds(3'900'000'000.5, 0));
}

TEST(Rtcp, RefusesWhatIsNoSenderReportOrHasNoWallClock)
{
    // The cut at 27 bytes leaves the packet one short of the 28 that come before the reception
    // block.
    const auto whole = Compound(1, 1);
    auto receiver = whole;
    receiver[1] = 201;
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"27 bytes", Bytes(whole.begin(), whole.begin() + 27)},
        {"receiver report", receiver},
        {"NTP time 0", Compound(0, 0)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SenderReport report;
        EXPECT_FALSE(SenderReport::Parse(report, c.packet.data(), c.packet.size())) << c.what;
    }
    // Zero seconds alone don't make the time absent; both halves have to be 0.
    const auto fraction = Compound(0, 1);
    SenderReport report;
    EXPECT_TRUE(SenderReport::Parse(report, fraction.data(), fraction.size()));
}

TEST(Rtcp, WritesAReceiverReportWithoutBlocks)
{
    ReceiverReport report;
    report.ssrc = 0xDEADBEEF;
    ASSERT_EQ(report.Size(), 8u);
    Bytes out(report.Size());
    report.Serialize(out.data());
    EXPECT_EQ(out, (Bytes{0x80, 0xC9, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}));

    // One block of 24 bytes makes 32 in all, or 8 words, hence the length 7 and the count 1 in
    // 0x81. Filling with 0xFF first proves that the last 0 was written.
    report.blocks.push_back({});
    out.assign(report.Size(), 0xFF);
    report.Serialize(out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x81, 0xC9, 0x00, 0x07}));
    EXPECT_EQ(out.back(), 0);
}

} // namespace
} // namespace ONVIF::RTCP
