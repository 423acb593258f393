/*
 * Builds H.264 RTP payloads by hand, feeds them to a DeencapsulatorH264 and checks the frames that
 * come out. Helpers make single units, STAP-A aggregates and FU-A fragments. The Feeder sends
 * them, its second argument being the marker that ends an access unit, and TakeFrames collects the
 * results, in which units stand one after another behind a 4-byte length. The disc flag also marks
 * the frame that follows a fault, so the tests look beyond the faulty packet.
 */
#include "rtp-packets.h"
#include "zebmm/rtp/deencapsulator-h264.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// The size counts the header byte and must be at least 1, since the header overwrites the first
// fill byte.
Bytes Unit(std::uint8_t header, std::size_t size, std::uint8_t fill = 0x11)
{
    Bytes unit(size, fill);
    unit[0] = header;
    return unit;
}

Bytes Stap(std::initializer_list<Bytes> units)
{
    return test::Aggregate({0x18}, units);
}

// FU-A pieces of one unit, split at the given payload sizes.
std::vector<Bytes> Fragments(const Bytes& unit, std::initializer_list<std::size_t> sizes)
{
    // The sizes must add up to the unit's size less one, because the header byte is not part of
    // the fragmented data: 2502 bytes are cut as 1000 + 1000 + 501.
    std::vector<Bytes> out;
    std::size_t at = 1;
    for (const auto size : sizes) {
        // The unit's header is spread over two bytes: 0x65 gives the indicator 0x7C (its top three
        // bits with type 28) and the FU header 0x05 (its own type).
        Bytes p = {static_cast<std::uint8_t>((unit[0] & 0xE0) | 28), static_cast<std::uint8_t>(unit[0] & 0x1F)};
        p.insert(p.end(), unit.begin() + at, unit.begin() + at + size);
        at += size;
        out.push_back(p);
    }
    // Pass at least two sizes for a well-formed result: with one, both bits would land on the same
    // piece, which the malformed cases below expect to be rejected.
    out.front()[1] |= 0x80;
    out.back()[1] |= 0x40;
    return out;
}

const Bytes kSps = Unit(0x67, 10), kPps = Unit(0x68, 4);
const Bytes kPSlice = {0x41, 0x9A, 0x22, 0x33, 0x44}; // first_mb 0, slice_type 0 (P)
// The same slice as a frame holds it: nal_ref_idc goes from 2 to 1 and the type stays, so 0x41
// becomes 0x21.
const Bytes kPSliceWritten = {0x21, 0x9A, 0x22, 0x33, 0x44};

struct H264 : ::testing::Test {
    test::LogCapture log;
    MemoryFrameFactory factory;
    DeencapsulatorH264 d{&factory};
    test::Feeder feeder{d};
};

TEST_F(H264, WritesEachUnitBehindItsLengthWithNalRefIdcOfOne)
{
    EXPECT_TRUE(feeder.Feed(Unit(0x65, 1000), true));
    EXPECT_TRUE(feeder.Feed(Unit(0x45, 10), true));
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].bytes.size(), 1004u);
    // The length 1000 is 0x3E8, high byte first and without the 4 length bytes themselves; the
    // header 0x65 has become 0x25.
    EXPECT_EQ(Bytes(frames[0].bytes.begin(), frames[0].bytes.begin() + 5), (Bytes{0, 0, 3, 0xE8, 0x25}));
    EXPECT_EQ(frames[0].record->type, eftI);
    EXPECT_EQ(frames[0].record->prio, 3u) << "forced for I frames";
    EXPECT_EQ(frames[1].bytes[4], 0x25);
    // The second unit's header 0x45 is an IDR slice with nal_ref_idc 2, which is reported, and the
    // unit is still delivered.
    EXPECT_TRUE(log.Has("Received frame with wrong priority 2"));
}

TEST_F(H264, JoinsFragmentsAndAggregatesIntoOneAccessUnit)
{
    const auto idr = Unit(0x65, 2502);
    feeder.Feed(Stap({kSps, kPps}), false);
    for (const auto& fragment : Fragments(idr, {1000, 1000, 501}))
        feeder.Feed(fragment, false);
    // The marker comes on a unit after the slice, so the end of the last fragment must not close
    // the frame by itself.
    feeder.Feed(Unit(0x06, 6), true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].record->disc);
    const auto units = test::SplitLengthPrefixed(frames[0].bytes);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].size(), 10u);
    EXPECT_EQ(units[2].size(), 2502u);
    EXPECT_EQ(units[2][0], 0x25);
    // The comparison starts at byte 1 because the rebuilt header differs from the one that was
    // sent.
    EXPECT_EQ(Bytes(units[2].begin() + 1, units[2].end()), Bytes(idr.begin() + 1, idr.end()));
}

TEST_F(H264, SliceTypesDecideTheFrameType)
{
    feeder.Feed(kPSlice, true);
    feeder.Feed({0x01, 0x9E, 0x22, 0x33, 0x44}, true); // slice_type 1: B
    // Without a marker this IDR slice shares its access unit with the B slice that follows.
    feeder.Feed(Unit(0x65, 8), false);
    feeder.Feed({0x01, 0x9E, 0x22, 0x33, 0x44}, true); // B after an IDR slice still makes it B
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].record->type, eftP);
    EXPECT_EQ(frames[0].record->prio, 3u);
    EXPECT_EQ(frames[1].record->type, eftB);
    EXPECT_EQ(frames[2].record->type, eftB);
}

TEST_F(H264, SkipsFillerAndUnitsWithoutPictureData)
{
    feeder.Feed(Unit(0x0C, 50), false); // filler
    // The pieces hold 1400 + 1599 = 2999 bytes. The second one has to be recognised as filler by
    // the type in its FU header, for its first byte names only type 28.
    for (const auto& fragment : Fragments(Unit(0x0C, 3000), {1400, 1599}))
        feeder.Feed(fragment, false);                   // fragmented filler, as x264's CBR mode sends
    feeder.Feed(Stap({Unit(0x0A, 1), kPSlice}), false); // end of sequence
    // A skipped unit still ends the frame when it carries the marker.
    feeder.Feed(Unit(0x0C, 9), true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].record->disc);
    EXPECT_EQ(frames[0].record->type, eftP);
    EXPECT_EQ(test::SplitLengthPrefixed(frames[0].bytes), std::vector<Bytes>{kPSliceWritten});
}

TEST_F(H264, MalformedPacketsDropTheirFrameAndTheNextStartRecovers)
{
    // Each payload breaks one rule: in the third row the aggregate announces 9 bytes but holds 2,
    // and in the fifth 0xC5 is the start bit, the end bit and type 5 together.
    const struct {
        const char* what;
        Bytes payload;
        const char* message;
    } cases[] = {
        {"empty payload", {}, "Dropping packet with payload length 0< 1 "},
        {"STAP-A unit of size 0", {0x18, 0, 0, 0x41, 0x9A}, "Received STAP (A) NAL Unit that is too short"},
        {"STAP-A unit beyond the packet", {0x18, 0, 9, 0x41, 0x9A}, "Received STAP (A) NAL Unit that is too short"},
        {"STAP-A holds a FU", {0x18, 0, 2, 0x1C, 0x85}, "invalid NAL Unit Type 28"},
        {"FU-A start and end", {0x7C, 0xC5, 1}, "with start and end bit set"},
        {"FU-A without start", {0x7C, 0x05, 1}, "Received Intermediate Fragmentation Unit (A) with end bit without"},
        {"empty FU-A", {0x7C}, "Received empty Fragmentation Unit (A)"},
        {"MTAP", {0x1A, 0, 0}, "Received unsupported NAL Unit type (A) 26"},
    };
    for (const auto& c : cases) {
        test::LogCapture caseLog;
        MemoryFrameFactory factory;
        DeencapsulatorH264 h264(&factory);
        test::Feeder f(h264);
        // A good slice opens the frame first, so that the bad packet has something to drop.
        f.Feed(kPSlice, false);
        EXPECT_FALSE(f.Feed(c.payload, false)) << c.what;
        EXPECT_TRUE(caseLog.Has(c.message)) << c.what;
        f.Feed(kPSlice, true);
        const auto frames = f.TakeFrames();
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_TRUE(frames[0].record->disc) << c.what;
        // Only the slice sent after the bad packet may be left; the one before it went with the
        // dropped frame.
        EXPECT_EQ(test::SplitLengthPrefixed(frames[0].bytes), std::vector<Bytes>{kPSliceWritten}) << c.what;
    }
}

TEST_F(H264, LossInAFragmentBreaksTheFrameUntilTheNextStart)
{
    const auto pieces = Fragments(Unit(0x65, 3000), {1000, 1000, 999});
    feeder.Feed(pieces[0], false);
    // Stands for the lost middle piece, so the end piece arrives after a gap.
    feeder.SkipSequenceNumber();
    feeder.Feed(pieces[2], true);
    feeder.Feed(kPSlice, true);
    auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].record->disc);
    EXPECT_EQ(frames[0].record->len, 0u);
    EXPECT_TRUE(frames[1].record->disc) << "the first frame after a discard";

    // A new unit while one is open: the open frame is handed on empty, the new one is broken.
    const auto open = Fragments(Unit(0x65, 3000), {1000, 1000, 999});
    feeder.Feed(open[0], false);
    // No sequence number is missing here. The aggregate alone shows that the fragmented unit will
    // not be completed.
    feeder.Feed(Stap({kSps, kPps}), false);
    feeder.Feed(kPSlice, true);
    frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].record->len, 0u);
    EXPECT_TRUE(frames[0].record->disc);
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_EQ(test::SplitLengthPrefixed(frames[1].bytes).size(), 3u) << "the STAP-A and the slice";

    // A new frame that the interrupting packet also ends carries that packet's verdict alone.
    feeder.Feed(Fragments(Unit(0x65, 3000), {1000, 1000, 999})[0], false);
    feeder.Feed(kPSlice, true);
    frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_EQ(frames[1].record->prop, 0u) << "the verdict of its packet, which is not set";
}

TEST_F(H264, MarkerOnAnOpenFragmentDropsTheFrame)
{
    // The marker arrives after 1000 of 2999 bytes, with no end bit seen.
    const auto pieces = Fragments(Unit(0x65, 3000), {1000, 1999});
    EXPECT_FALSE(feeder.Feed(pieces[0], true));
    EXPECT_TRUE(log.Has("Dropping malformed frame due to marker received while still fragmenting "));
}

TEST_F(H264, FrameWithoutASliceIsDropped)
{
    // Parameter sets say nothing about the picture type, so there is nothing to type this frame
    // by.
    EXPECT_FALSE(feeder.Feed(Stap({kSps, kPps}), true));
    EXPECT_TRUE(log.Has("Dropping frame with unknown frame type "));
}

} // namespace
} // namespace zebmm::rtp
