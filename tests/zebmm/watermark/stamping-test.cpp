// The entries of stamping packets, and the legacy checksum over them and the video.

#include "watermark-fixtures.h"
#include "zebmm/rtp/rtp-packets.h"
#include "zebmm/watermark/stamping-entry-reader.h"
#include "zebmm/watermark/watermark-calculator-legacy.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// Writes one 16-byte entry head: tag and claimed length big-endian, four zero bytes, the word
// big-endian, four more zero bytes. The length field takes the argument as it is, while the bytes
// really present are clamped to 16 to 32, so a false length can be staged: Head(0x104, 0) still
// has 16 bytes, and Head(0x104, 40) claims 40 but has 32.
Bytes Head(std::uint16_t tag, std::uint16_t length, std::uint32_t word = 0)
{
    Bytes entry = {static_cast<std::uint8_t>(tag >> 8),
                   static_cast<std::uint8_t>(tag),
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length),
                   0,
                   0,
                   0,
                   0,
                   static_cast<std::uint8_t>(word >> 24),
                   static_cast<std::uint8_t>(word >> 16),
                   static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word),
                   0,
                   0,
                   0,
                   0};
    entry.resize(std::max<std::size_t>(std::min<std::size_t>(length, 32), 16), 0xAA); // at most 32 bytes are there
    return entry;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Running out of payload and meeting a bad entry are different ends. With 16 + 20 + 4 bytes, the
// last four are too few for a head and reading just stops; a length of 0 or 8, less than the head
// itself, or one past the payload, sets the malformed flag. In both cases the entries read before
// stay reported.
TEST(StampingEntryReader, ReadsEntriesWithinThePayloadAndStopsAtAMalformedOne)
{
    const struct {
        const char* name;
        Bytes payload;
        std::vector<std::uint16_t> tags;
        bool malformed;
    } cases[] = {
        {"15 bytes", Bytes(15, 0), {}, false},
        {"one entry", Head(0x103, 16), {0x103}, false},
        {"two and 4 bytes over", Join({Head(0x100, 16), Head(0x105, 20), Bytes(4, 1)}), {0x100, 0x105}, false},
        {"length 0", Join({Head(0x103, 16), Head(0x104, 0)}), {0x103}, true},
        {"length 8", Join({Head(0x103, 16), Head(0x104, 8), Bytes(8, 0)}), {0x103}, true},
        {"past the payload", Join({Head(0x103, 16), Head(0x104, 40)}), {0x103}, true},
    };
    for (const auto& c : cases) {
        StampingEntryReader reader(c.payload.data(), c.payload.size());
        std::vector<std::uint16_t> tags;
        for (StampingEntry entry; reader.Next(entry);)
            tags.push_back(entry.tag);
        EXPECT_EQ(tags, c.tags) << c.name;
        EXPECT_EQ(reader.Malformed(), c.malformed) << c.name;
    }
}

// One calculator fed with consecutive packets. Its sum runs on from call to call, so the order of
// calls in a test is part of the expected values.
struct Legacy {
    WatermarkCalculatorLegacy calculator{0};
    std::uint16_t seq = 0;

    Watermark Feed(const Bytes& payload, PacketKind kind, std::uint8_t payloadType = 96)
    {
        const auto bytes = test::MakePacket({.seq = seq++, .payloadType = payloadType}, payload);
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        return calculator.Process(&packet, {}, kind);
    }
    Watermark Stamp(const Bytes& payload) { return Feed(payload, PacketKind::Stamping, 97); }
};

// Adds big-endian 32-bit words modulo 2^32 and leaves out one to three trailing bytes. The first
// byte is widened before its shift because a value of 0x80 or more would overflow a signed int.
std::uint32_t Sum(const Bytes& bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        sum += std::uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    return sum;
}

TEST(LegacyCalculator, SumsTheSlicesAndTheStampingPayloadsWithTheChecksumZeroed)
{
    Legacy legacy;
    const Bytes tail = {1, 2, 3, 4, 9}; // a whole word and a byte that is left out
    EXPECT_EQ(legacy.Stamp(Join({Head(0x100, 16, 1000), tail})), Watermark::NotSet);
    Bytes video(100, 0);
    video[0] = 0x41;
    video[31] = 7;
    video[40] = 0xFF; // past the slice
    EXPECT_EQ(legacy.Feed(video, PacketKind::Video), Watermark::NotSet);
    // A video packet of payload type 97 is sliced like any other; payload type 32 skips 4 bytes.
    EXPECT_EQ(legacy.Feed(video, PacketKind::Video, 97), Watermark::NotSet);
    // The slice begins at byte 4 here, so the 0xFF at 0 is skipped and byte 35 is the last of its
    // 32 bytes: the packet adds exactly 5. With 35 bytes only 31 would remain after the skip, and
    // the packet adds nothing.
    Bytes mpeg(36, 0);
    mpeg[0] = 0xFF;
    mpeg[35] = 5;
    legacy.Feed(mpeg, PacketKind::Video, 32);
    legacy.Feed(Bytes(35, 0xFF), PacketKind::Video, 32); // too short
    legacy.Feed(Bytes(31, 0xFF), PacketKind::Video);     // too short

    const Bytes zeroed = Join({Head(0x100, 16, 0), tail});
    // The sum starts from the transmitted 1000, not from the first payload. The two equal video
    // packets add 0x41000007 each, the MPEG packet 5 and the zeroed stamping payload 0x02020314,
    // which gives 0x8402070F.
    const std::uint32_t expected = 1000 + Sum(Bytes(video.begin(), video.begin() + 32)) * 2 + 5 + Sum(zeroed);
    auto stamping = Join({Head(0x100, 16, expected), tail});
    const auto before = stamping;
    EXPECT_EQ(legacy.Stamp(stamping), Watermark::Valid);
    EXPECT_EQ(stamping, before);
    EXPECT_EQ(legacy.Feed(video, PacketKind::Video), Watermark::Valid);
    // The next stretch continues from the transmitted value, whatever was computed.
    const std::uint32_t next = expected + Sum(Bytes(video.begin(), video.begin() + 32)) + Sum(Head(0x100, 16, 0));
    EXPECT_EQ(legacy.Stamp(Head(0x100, 16, next + 1)), Watermark::NotValid);
}

TEST(LegacyCalculator, WrapsItsSumAndCallsAZeroSumNotSet)
{
    Legacy legacy;
    legacy.Stamp(Head(0x100, 16, 0xFFFFFFF0));
    // Chosen so that the sum wraps to exactly 0 at the next stamping packet.
    const std::uint32_t rest = Sum(Head(0x100, 16, 0));
    Bytes slice(32, 0);
    // The head alone sums to 0x01000010, so needed is 0xFF000000, and 0xFFFFFFF0 + 0xFF000000 +
    // 0x01000010 wraps to 0. It goes into the last word of the 32-byte slice.
    const std::uint32_t needed = 0u - 0xFFFFFFF0u - rest;
    slice[28] = static_cast<std::uint8_t>(needed >> 24);
    slice[29] = static_cast<std::uint8_t>(needed >> 16);
    slice[30] = static_cast<std::uint8_t>(needed >> 8);
    slice[31] = static_cast<std::uint8_t>(needed);
    legacy.Feed(slice, PacketKind::Video);
    // The transmitted 12345 does not match the computed 0, yet the result is NotSet and not
    // NotValid: a zero sum is not compared.
    EXPECT_EQ(legacy.Stamp(Head(0x100, 16, 12345)), Watermark::NotSet);
    // A stamping packet without a checksum entry transmits 0.
    EXPECT_EQ(legacy.Stamp(Head(0x105, 16)), Watermark::NotValid);
    // The packet before transmitted 0, so this stretch starts from 0 and its sum is that of its
    // own zeroed head, 0x01000010.
    EXPECT_EQ(legacy.Stamp(Head(0x100, 16, Sum(Head(0x100, 16, 0)))), Watermark::Valid);
}

} // namespace
} // namespace zebmm::rtp
