/*
 * Checks how RtpPacket splits a datagram into header, extension, payload and padding, and how
 * ClockReference turns 32-bit timestamps into continuous time. The packet tests point a fresh
 * RtpPacket at bytes through Set and then read its fields. The clock tests convert several
 * timestamps on one clock, and since a conversion can move the reference that later ones start
 * from, the order of their calls matters.
 */
#include "rtp-packets.h"
#include "zebmm/rtp/clock-reference.h"
#include "zebmm/rtp/rtp-packet.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;
using test::MakePacket;
using test::PacketFields;

TEST(RtpPacket, SplitsHeaderExtensionAndPayloadOrGivesTheEmptyView)
{
    // The header length includes CSRCs and extension: 12 + 4 + 4 gives 20, of which 8 are
    // extension. Payload includes padding and media does not: 7 against 3. Among the rejected
    // cases, 0x81 claims a CSRC and so needs 16 bytes where 12 exist, and the last extension
    // claims two words where one follows.
    const struct {
        const char* what;
        Bytes packet;
        std::uint64_t header, extension, payload, media;
    } cases[] = {
        {"plain", MakePacket({}, {1, 2, 3}), 12, 0, 3, 3},
        {"two CSRCs", MakePacket({.csrcs = 2}, {1, 2, 3}), 20, 0, 3, 3},
        {"extension", MakePacket({.extension = {9, 9, 9, 9}, .hasExtension = true}, {1, 2}), 20, 8, 2, 2},
        {"padding", MakePacket({.padding = 4}, {1, 2, 3}), 12, 0, 7, 3},
        {"11 bytes", Bytes(11, 0x80), 0, 0, 0, 0},
        {"CSRC beyond the end", Bytes{0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
        {"extension head cut", Bytes{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE}, 0, 0, 0, 0},
        {"extension longer than the packet", Bytes{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 2, 1, 2, 3, 4},
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RtpPacket packet;
        packet.Set(c.packet.data(), c.packet.size());
        EXPECT_EQ(packet.m_headerLength, c.header) << c.what;
        EXPECT_EQ(packet.m_extensionLength, c.extension) << c.what;
        EXPECT_EQ(packet.m_payloadLength, c.payload) << c.what;
        EXPECT_EQ(packet.MediaLength(), c.media) << c.what;
        EXPECT_EQ(packet.IsValid(), c.header != 0) << c.what;
        // The 11-byte case is all 0x80, so a marker read from its bytes would be true; the getters
        // must not read from a rejected packet.
        if (!packet.IsValid()) {
            EXPECT_EQ(packet.m_data, nullptr) << c.what;
            EXPECT_EQ(packet.m_payload, nullptr) << c.what;
            EXPECT_FALSE(packet.GetMarker()) << c.what;
            EXPECT_EQ(packet.GetSequenceNumber(), 0) << c.what;
        }
    }
}

TEST(RtpPacket, ReadsHeaderFields)
{
    const auto bytes = MakePacket({.seq = 0xABCD, .timestamp = 0xFFFFFFFE, .marker = true, .payloadType = 97}, {0});
    RtpPacket packet;
    packet.Set(bytes.data(), bytes.size());
    EXPECT_EQ(packet.GetSequenceNumber(), 0xABCD);
    EXPECT_EQ(packet.GetTimestamp(), 0xFFFFFFFEu);
    EXPECT_TRUE(packet.GetMarker());
    EXPECT_EQ(packet.GetPayloadType(), 97);
}

TEST(RtpPacket, PaddingOfZeroOrBeyondThePayloadIsMalformed)
{
    // The last payload byte counts the padding, itself included: 0 is impossible and 5 exceeds the
    // 4 bytes there are.
    for (const std::uint8_t count : {0, 5}) {
        auto bytes = MakePacket({}, {1, 2, 3, count});
        bytes[0] |= 0x20;
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        EXPECT_TRUE(packet.IsMalformed()) << int{count};
        EXPECT_EQ(packet.MediaLength(), 0u);
        EXPECT_EQ(packet.m_payloadLength, 4u) << "still covered by the watermark hashes";
    }
}

TEST(RtpPacket, AdjustsLengthUpTo1472)
{
    const auto bytes = MakePacket({}, Bytes(1600, 7));
    RtpPacket packet;
    packet.Set(bytes.data(), bytes.size());
    EXPECT_TRUE(packet.AdjustLength(1472));
    EXPECT_EQ(packet.m_payloadLength, 1460u);
    EXPECT_FALSE(packet.AdjustLength(1473));
    EXPECT_EQ(packet.m_length, 1472u);
    EXPECT_TRUE(packet.GetErrorText().ends_with("1473>1472")) << packet.GetErrorText();
}

zebbase::Time Ref(ClockReference& clock, std::uint32_t timestamp)
{
    // With 90, one timestamp unit is one tick at normal speed, so the tests can compare the two
    // directly.
    return clock.ToTime(timestamp, 90);
}

TEST(ClockReference, UnwrapsTheTimestampAcrossAnyNumberOfWraps)
{
    ClockReference clock;
    clock.referenceTime = zebbase::Time(1'000'000, 0);
    EXPECT_EQ(Ref(clock, 0).ticks, 1'000'000);
    EXPECT_EQ(Ref(clock, 0xFFFFFFFF).ticks, 999'999) << "one tick before, not 13 hours after";

    // Three wraps in steps of a quarter wrap: time rises by each step.
    std::int64_t expected = 1'000'000;
    // Being 32 bits wide, ts returns to 0 at every fourth step while expected keeps growing, up to
    // 1,000,000 + 3 * 2^32 after 12 steps.
    std::uint32_t ts = 0;
    for (int i = 0; i < 12; ++i) {
        ts += 0x40000000;
        expected += 0x40000000;
        EXPECT_EQ(Ref(clock, ts).ticks, expected) << i;
    }
}

TEST(ClockReference, StepsTheReferenceBeyondAQuarterWrap)
{
    ClockReference clock;
    clock.referenceTime = zebbase::Time(0, 0);
    EXPECT_EQ(Ref(clock, 1u << 30).ticks, 1 << 30);
    EXPECT_EQ(clock.referenceTimestamp, 0);
    EXPECT_EQ(Ref(clock, (1u << 30) + 1).ticks, (1 << 30) + 1);
    // The reference advances by exactly a quarter wrap, not to the timestamp just seen, and its
    // time moves by the same amount, so results stay continuous.
    EXPECT_EQ(clock.referenceTimestamp, 1 << 30);
    EXPECT_EQ(clock.referenceTime.ticks, 1 << 30);
}

TEST(ClockReference, DividesBySpeedAndAnchorsOnFirstUse)
{
    ClockReference clock;
    clock.referenceTime = zebbase::Time(0, 0);
    clock.speed = 2.0;
    EXPECT_EQ(Ref(clock, 900).ticks, 450);

    // With no reference set, the first call ties its timestamp to a time, and a repeat gives the
    // same ticks because that tie is kept.
    ClockReference fresh;
    const auto first = Ref(fresh, 5000);
    EXPECT_FALSE(first.IsSpecial());
    EXPECT_EQ(fresh.referenceTimestamp, 5000);
    EXPECT_EQ(Ref(fresh, 5000).ticks, first.ticks);
}

} // namespace
} // namespace zebmm::rtp
