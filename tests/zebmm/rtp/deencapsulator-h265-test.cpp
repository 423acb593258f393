/*
 * Sends H.265 RTP payloads to a DeencapsulatorH265 and compares the length-prefixed units in its
 * frames with those that went in. Aggregates carry the parameter sets and fragments the slice; the
 * marker ends a frame. The order matters: the frame type is read by parsing the slice, and that
 * works only once the parameter sets it refers to have been fed. The fault tests interrupt a
 * fragmented unit, by loss or by another packet, and expect an empty frame followed by a broken
 * one.
 */
#include "rtp-packets.h"
#include "zebmm/rtp/deencapsulator-h265.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// Parameter sets of a 64 x 64 stream and the slices that use them, as x265 writes them.
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                    0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1E, 0x95, 0x98, 0x09};
const Bytes kSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00,
                    0x00, 0x03, 0x00, 0x1E, 0xA0, 0x20, 0x81, 0x05, 0x96, 0x56, 0x69, 0x24, 0xCA, 0xF0,
                    0x10, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x01, 0x90, 0x80};
const Bytes kPps = {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40};
// Feed the three parameter sets before this slice. On its own the parser finds no PPS for it, and
// the frame type stays unknown.
const Bytes kIdr = {0x26, 0x01, 0xAF, 0x06, 0xB8, 0x63, 0xEF, 0x3A, 0x7F, 0x3E};

// FU pieces (RFC 7798 4.4.3) of one unit.
std::vector<Bytes> Fragments(const Bytes& unit, std::size_t pieces)
{
    std::vector<Bytes> out;
    // The 2-byte header is not fragmented, and the step is rounded up so that no more than the
    // wanted number of pieces results. For kIdr in 3 pieces the body is 8 and the step (8 + 2) / 3
    // = 3, giving 3, 3 and 2 bytes. The unit must be longer than 2 bytes and pieces must not be 0.
    const std::size_t body = unit.size() - 2, step = (body + pieces - 1) / pieces;
    for (std::size_t at = 0; at < body; at += step) {
        // The type moves to the third byte and 49 takes its place: 0x26 0x01 becomes 0x62 0x01
        // with FU header 0x13, which the flags below turn into 0x93 for the first piece and 0x53
        // for the last.
        Bytes p = {static_cast<std::uint8_t>((unit[0] & 0x81) | (49 << 1)), unit[1],
                   static_cast<std::uint8_t>(unit[0] >> 1)};
        p.insert(p.end(), unit.begin() + 2 + static_cast<std::ptrdiff_t>(at),
                 unit.begin() + 2 + static_cast<std::ptrdiff_t>(std::min(body, at + step)));
        out.push_back(p);
    }
    out.front()[2] |= 0x80;
    out.back()[2] |= 0x40;
    return out;
}

Bytes Ap(std::initializer_list<Bytes> units)
{
    // 0x60 is type 48, the aggregation packet, shifted left by one.
    return test::Aggregate({0x60, 0x01}, units);
}

struct H265 : ::testing::Test {
    MemoryFrameFactory factory;
    DeencapsulatorH265 d{&factory};
    test::Feeder feeder{d};
};

TEST_F(H265, RebuildsUnitsFromAggregatesAndFragments)
{
    feeder.Feed(Ap({kVps, kSps, kPps}), false);
    for (const auto& piece : Fragments(kIdr, 3))
        feeder.Feed(piece, false);
    // The unit is just its 2-byte header. It is left out of the frame, yet its marker ends it.
    feeder.Feed({0x48, 0x01}, true); // an empty end of sequence is no malformed packet
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].record->disc);
    EXPECT_EQ(frames[0].record->type, eftI);
    // Unlike in H.264, the unit headers come out unchanged, so whole units can be compared.
    EXPECT_EQ(test::SplitLengthPrefixed(frames[0].bytes), (std::vector<Bytes>{kVps, kSps, kPps, kIdr}));
}

TEST_F(H265, SkipsEveryFragmentOfFillerAndKeepsTheFrame)
{
    Bytes filler(3000, 0xFF);
    // Filler is type 38. In the pieces that type is found only in the FU header, as the first byte
    // says 49.
    filler[0] = 38 << 1;
    filler[1] = 0x01;
    feeder.Feed(Ap({kVps, kSps, kPps}), false);
    feeder.Feed(kIdr, false);
    const auto pieces = Fragments(filler, 3);
    // The marker sits on the last filler piece, so the frame has to end on a packet of which
    // nothing is kept.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        feeder.Feed(pieces[i], i + 1 == pieces.size());
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].record->disc);
    EXPECT_EQ(test::SplitLengthPrefixed(frames[0].bytes), (std::vector<Bytes>{kVps, kSps, kPps, kIdr}));
}

TEST_F(H265, AnAggregateOrUnitInAnOpenFragmentStartsABrokenFrame)
{
    // Both ways of interrupting are tried: an aggregate and a single unit. The second brings only
    // the VPS, which is why the SPS and PPS follow in both rounds before the slice needs them.
    for (const auto& interrupting : {Ap({kVps, kSps, kPps}), kVps}) {
        MemoryFrameFactory f;
        DeencapsulatorH265 h265(&f);
        test::Feeder feed(h265);
        feed.Feed(Fragments(kIdr, 3)[0], false);
        feed.Feed(interrupting, false);
        feed.Feed(Ap({kSps, kPps}), false);
        feed.Feed(kIdr, true);
        const auto frames = feed.TakeFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].record->len, 0u);
        EXPECT_TRUE(frames[0].record->disc);
        EXPECT_TRUE(frames[1].record->disc) << "nothing verified the new frame";
        // Only the last unit is compared, since the number of units before it differs between the
        // two rounds.
        EXPECT_EQ(test::SplitLengthPrefixed(frames[1].bytes).back(), kIdr);
    }
    // A new frame that the interrupting packet also ends carries that packet's verdict alone.
    feeder.Feed(Ap({kVps, kSps, kPps}), false);
    feeder.Feed(Fragments(kIdr, 3)[0], false);
    // No parameter sets come between the open fragment and this slice, so the second frame begins
    // and ends with one packet.
    feeder.Feed(kIdr, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_EQ(frames[1].record->prop, 0u) << "the verdict of its packet, which is not set";
}

TEST_F(H265, LossInAFragmentBreaksTheFrameUntilTheNextStart)
{
    const auto pieces = Fragments(kIdr, 3);
    feeder.Feed(Ap({kVps, kSps, kPps}), false);
    feeder.Feed(pieces[0], false);
    feeder.SkipSequenceNumber();
    // The end piece cannot complete the unit: bytes 3 to 5 of its 8-byte body were in the lost
    // packet.
    EXPECT_FALSE(feeder.Feed(pieces[2], true));
    feeder.Feed(Ap({kVps, kSps, kPps}), false);
    feeder.Feed(kIdr, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    // Nothing of the interrupted frame is handed on, not even the parameter sets that had arrived
    // intact.
    EXPECT_EQ(frames[0].record->len, 0u);
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_EQ(frames[1].record->type, eftI);
}

// The de-encapsulator's and its parser's messages go to the log.
TEST_F(H265, LogsItsOwnAndItsParsersMessages)
{
    test::LogCapture log;
    feeder.Feed(kIdr, true); // no parameter sets yet
    // 0x62 is the fragmentation type 49 shifted left, and the FU header names type 49 again beside
    // the start bit: a fragment of a fragment.
    const Bytes nested = {0x62, 0x01, 0x80 | 49, 0x00};
    feeder.Feed(nested, true);
    EXPECT_TRUE(log.Has("Invalid frame in H.265 parser, received slice without corresponding PPS with id 0"));
    EXPECT_TRUE(log.Has("Error parsing frame to get the frame type "));
    EXPECT_TRUE(log.Has("Received a nested fragmentation unit"));
    EXPECT_TRUE(log.Has("Dropping malformed frame (deencapsulation failed or marker received while still "
                        "fragmenting): "));
}

} // namespace
} // namespace zebmm::rtp
