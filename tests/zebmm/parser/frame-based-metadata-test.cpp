/*
 * Feeds hand-built tagged packets to the metadata decoder and checks which parts of the record
 * they fill, skip or leave alone. Tag makes one packet, operator+ joins packets to an input, and
 * Decode runs the decoder over a private copy and returns the resulting record. Many expectations
 * concern damaged input: a bad packet costs its own data while its neighbours still count. The
 * last test covers the conversion of NTP seconds to ticks by itself.
 */
#include "zebmm/parser/frame-based-metadata-decoding.h"

#include "support/recording-sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zebmm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet is a 16-bit type, a 16-bit payload length and the payload, both numbers with the high
// byte first. The length leaves out the four header bytes: Tag(129, {0, 5, 0, 6}) gives 00 81 00
// 04 00 05 00 06.
Bytes Tag(std::uint16_t type, const Bytes& payload)
{
    Bytes p = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
               static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The record comes in by value, so a test can pass the same starting record to several calls.
FrameBasedMetaData Decode(const Bytes& bytes, FrameBasedMetaData record = {})
{
    // Its own allocation of exactly the input, so that a read beyond it shows.
    const auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    ApplyFrameBasedMetaData(zebbase::io::RawInMemoryStream::CreateReader(copy.get(), bytes.size()), record);
    return record;
}

TEST(FrameBasedMetaData, DecodesSubRecordsAndTheEndMark)
{
    FrameBasedMetaData before;
    before.ptInfo.valid = true;
    auto record = Decode(Tag(128, {0, 1, 0, 2, 0, 3}) + Tag(255, {}), before);
    EXPECT_TRUE(record.zoomInfo.valid);
    EXPECT_EQ(record.zoomInfo.value3, 3);
    EXPECT_TRUE(record.zoomInfo.time1.IsUndefined());
    EXPECT_FALSE(record.ptInfo.valid) << "a complete record replaces everything";

    record = Decode(Tag(128, {0, 1, 0, 2, 0, 3}), before);
    EXPECT_TRUE(record.ptInfo.valid) << "without the end mark the rest stays";

    // 0x4000 becomes 0.5 and 0x8000 becomes 1.0, which is the number divided by 32768. The zoom
    // packet has 4 bytes where three 16-bit values need 6.
    record = Decode(Tag(133, {0, 0, 0, 0, 0x40, 0, 0x80, 0}) + Tag(131, {1, 2, 3}) + Tag(128, {0, 9, 0, 9}) +
                    Tag(129, {0, 5, 0, 6}));
    EXPECT_TRUE(record.roiPosInfo.valid);
    EXPECT_FLOAT_EQ(record.roiPosInfo.region.width, 0.5f);
    EXPECT_FLOAT_EQ(record.roiPosInfo.region.height, 1.0f);
    EXPECT_FALSE(record.zoomInfo.valid) << "too short for its type, skipped";
    EXPECT_TRUE(record.ptInfo.valid) << "the packets after the skipped ones are read";
    EXPECT_EQ(record.ptInfo.tilt, 6);
}

TEST(FrameBasedMetaData, LogsWhatItSkipsAndWhereItStops)
{
    zebbase::test::InstalledDispatcher log; // delivers at once, on the thread that logs
    // Level 0 lets the detailed messages through. The scopes are static and shared with other
    // tests, so the level is set to 2 at the end.
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    // A region, a type nobody knows, a zoom too short for its type, and an input that ends in a length field.
    Decode(Tag(133, {0, 0, 0, 0, 0x40, 0, 0x80, 0}) + Tag(131, {1, 2, 3}) + Tag(128, {0, 9, 0, 9, 0}) +
           Bytes{0, 129, 0});
    std::vector<std::string> texts;
    for (const auto& record : log.recording->Records())
        texts.push_back(record.text);
    const std::vector<std::string> expected = {
        "Region of interest: (0.000000,0.000000;0.500000,1.000000)",
        "Parsing meta data with an unknown type (131). Returning without doing anything.",
        "Parsing ZoomInfo with a wrong number of bytes in payload (5). Continuing with the next tag packet.",
        "Parsing meta data with too few bytes in payload. Returning without doing anything.",
    };
    EXPECT_EQ(texts, expected);
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 2;
}

TEST(FrameBasedMetaData, ReadsOptionalTimesOnlyWhenTheyAreInThePacket)
{
    // Lengths 7 to 13 announce times that don't fit; the bytes after the packet are the next packet's.
    auto record = Decode(Tag(128, {0, 1, 0, 2, 0, 3, 0, 0, 0}) + Tag(129, {0, 5, 0, 6, 0, 0, 0, 90, 0, 0, 0, 180}));
    EXPECT_TRUE(record.zoomInfo.valid);
    EXPECT_TRUE(record.zoomInfo.time1.IsUndefined());
    EXPECT_EQ(record.ptInfo.time1.ticks, 90);
    EXPECT_EQ(record.ptInfo.time2.ticks, 180);
}

TEST(FrameBasedMetaData, LensPairsThatDontFitAreAWrongLength)
{
    auto record = Decode(Tag(134, {0, 1, 0, 2, 0x80, 0, 0xFF, 0xFF}));
    ASSERT_TRUE(record.lenseParamInfo.valid);
    ASSERT_EQ(record.lenseParamInfo.points.size(), 2u);
    EXPECT_FLOAT_EQ(record.lenseParamInfo.points[1].x, 0.00390625f);
    EXPECT_NEAR(record.lenseParamInfo.points[1].y, 0.9999847f, 1e-6);

    // The count is what differs from the packet above, 3 in place of 1. The one pair that is there
    // isn't kept: the whole packet is dropped.
    record = Decode(Tag(134, {0, 3, 0, 2, 0x80, 0, 0xFF, 0xFF}) + Tag(129, {0, 5, 0, 6}));
    EXPECT_FALSE(record.lenseParamInfo.valid) << "three pairs announced, one present";
    EXPECT_TRUE(record.ptInfo.valid);
}

TEST(FrameBasedMetaData, NestsByIdentifierWithinBounds)
{
    // Both packets carry identifier 7, so the second adds its zoom to the entry that the first one
    // made instead of replacing it.
    auto record =
        Decode(Tag(137, Bytes{0, 7} + Tag(129, {0, 5, 0, 6})) + Tag(137, Bytes{0, 7} + Tag(128, {0, 1, 0, 2, 0, 3})));
    ASSERT_EQ(record.subMetaData.count(7), 1u);
    EXPECT_TRUE(record.subMetaData[7].ptInfo.valid);
    EXPECT_TRUE(record.subMetaData[7].zoomInfo.valid);

    record = Decode(Tag(137, {0}) + Tag(129, {0, 5, 0, 6}));
    EXPECT_TRUE(record.subMetaData.empty()) << "below 2 bytes is a wrong length";
    EXPECT_TRUE(record.ptInfo.valid) << "and its neighbour is read on its own";

    // Wrapped from the inside out, each level adds 4 header bytes and a 2-byte identifier: 8 + 40
    // * 6 = 248 bytes, well within a 16-bit length.
    Bytes deep = Tag(129, {0, 5, 0, 6});
    for (int level = 0; level < 40; ++level)
        deep = Tag(137, Bytes{0, 1} + deep);
    record = Decode(deep + Tag(128, {0, 1, 0, 2, 0, 3}));
    const FrameBasedMetaData* level = &record;
    int depth = 0;
    while (!level->subMetaData.empty()) {
        level = &level->subMetaData.begin()->second;
        ++depth;
    }
    EXPECT_LE(depth, static_cast<int>(kMaxMetaDataNesting));
    EXPECT_TRUE(record.zoomInfo.valid) << "decoding goes on after the skipped depth";
}

TEST(FrameBasedMetaData, ShortInputKeepsWhatWasComplete)
{
    auto record = Decode(Tag(129, {0, 5, 0, 6}) + Bytes{0, 128, 0, 6, 0, 1});
    EXPECT_TRUE(record.ptInfo.valid);
    EXPECT_FALSE(record.zoomInfo.valid);
    // A nested record whose packet runs past the end of the input is removed.
    record = Decode({0, 137, 0, 10, 0, 7, 0, 129, 0, 4, 0, 5});
    EXPECT_TRUE(record.subMetaData.empty());
}

TEST(FrameBasedMetaData, ConvertsNtpSecondsToTicksSince2000)
{
    constexpr double k2000 = 3155673600.0; // NTP seconds of 2000-01-01 00:00:00 UTC
    const auto t = TimeFromNtpSeconds(k2000, 0);
    EXPECT_EQ(t.ticks, 0);
    EXPECT_EQ(t.uncertainty, 9u);
    EXPECT_EQ(TimeFromNtpSeconds(k2000 + 0.5, 0).ticks, 45000);
    // One 0.2 ms step is 18 ticks at 90000 per second. 9 ticks are half a step and go up to 18,
    // while 8 go down to 0; the uncertainty of 9 above is half a step too.
    EXPECT_EQ(TimeFromNtpSeconds(k2000 + 9 / 90000.0, 0).ticks, 18) << "rounded to 0.2 ms";
    EXPECT_EQ(TimeFromNtpSeconds(k2000 + 8 / 90000.0, 0).ticks, 0);
    EXPECT_TRUE(TimeFromNtpSeconds(std::nan(""), 0).IsUndefined());
}

} // namespace
} // namespace zebmm
