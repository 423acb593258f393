// The H.263, JPEG, AAC, MPEG-4 and MPEG-2 de-encapsulators on packets made here, for what streams from a peer rarely
// show: split bytes and start codes, tables and headers from extensions, fragments and their failures.

#include "rtp-packets.h"
#include "zebmm/parser/parser-mpeg2.h"
#include "zebmm/rtp/deencapsulator-aac.h"
#include "zebmm/rtp/deencapsulator-h263.h"
#include "zebmm/rtp/deencapsulator-jpeg.h"
#include "zebmm/rtp/deencapsulator-mpeg2.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;
using test::Feeder;

// The left side is taken by value and extended, so neither operand changes and calls can be
// chained to put a packet together.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The range is half open, and to must not exceed the size: Slice(image, 7, 71) gives 64 bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A mode-A payload header (RFC 2190 5.1) with its SBIT and EBIT, and the start of an intra QCIF picture.
Bytes ModeA(int sbit, int ebit)
{
    // SBIT counts the high bits to ignore in the first data byte and EBIT the low bits to ignore
    // in the last one. ModeA(5, 2) gives 0x2A. Where two packets share a byte, the EBIT of the
    // first and the SBIT of the second add up to 8.
    return {static_cast<std::uint8_t>((sbit << 3) | ebit), 0, 0, 0};
}
const Bytes kIntraPicture = {0x00, 0x00, 0x80, 0x02, 0x08, 0x00, 0x00, 0x00};

struct H263 : ::testing::Test {
    MemoryFrameFactory factory;
    DeencapsulatorH263 d{&factory};
    Feeder feeder{d};
};

TEST_F(H263, MergesTheByteThatTwoPacketsShare)
{
    feeder.Feed(ModeA(0, 3) + kIntraPicture + Bytes{0xAA, 0xCF}, false);
    feeder.Feed(ModeA(5, 0) + Bytes{0xDD, 0xEE}, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].record->type, eftI);
    EXPECT_EQ(frames[0].record->prio, 3u);
    // The first packet gives the upper five bits of the shared byte, 0xC8, and the second the
    // lower three, 0x05, which makes 0xCD. The second payload header is not written; the one at
    // the front says EBIT 0, as the last packet did.
    const Bytes expected = ModeA(0, 0) + kIntraPicture + Bytes{0xAA, (0xCF & 0xF8) | (0xDD & 0x07), 0xEE};
    EXPECT_EQ(frames[0].bytes, expected);
}

TEST_F(H263, HoldsALoneSharedByteAgainAndEndsWithTheHeldByte)
{
    feeder.Feed(ModeA(0, 3) + kIntraPicture + Bytes{0xFF}, false);
    // This byte adds a single bit, bit 2, so it cannot be written yet: the two bits below it come
    // with the next packet.
    feeder.Feed(ModeA(5, 2) + Bytes{0x00}, false); // one byte, both started and ended by others
    feeder.Feed(ModeA(6, 4) + Bytes{0x03, 0x5F}, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // Step by step: 0xFF keeps its upper five bits as 0xF8, the middle packet adds a 0 bit, and
    // the last one adds 0x03, which gives 0xFB.
    const std::uint8_t merged = (((0xFF & 0xF8) | 0x00) & 0xFC) | (0x03 & 0x03);
    const Bytes expected = ModeA(0, 4) + kIntraPicture + Bytes{merged, 0x5F};
    EXPECT_EQ(frames[0].bytes, expected) << "the last byte is kept, and the first records its unused bits";
}

TEST_F(H263, TrimsTrailingZerosOfAMarkedPacket)
{
    feeder.Feed(ModeA(0, 0) + kIntraPicture + Bytes(92, 0x11) + Bytes(8, 0), true);
    auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // Of the 8 zeros at the end 4 remain, so 112 payload bytes shrink to 108.
    EXPECT_EQ(frames[0].bytes.size(), 4u + 8 + 92 + 4);
}

struct Jpeg : ::testing::Test {
    MemoryFrameFactory factory;
    DeencapsulatorJpeg d{&factory};
    Feeder feeder{d};

    // Width and height are in blocks of 8 pixels, so 80 and 60 mean 640 x 480. The offset is the
    // position of the packet's data within the image and takes three bytes, high byte first.
    static Bytes Header(std::uint32_t offset, std::uint8_t type, std::uint8_t q, std::uint8_t w, std::uint8_t h)
    {
        return {0,
                static_cast<std::uint8_t>(offset >> 16),
                static_cast<std::uint8_t>(offset >> 8),
                static_cast<std::uint8_t>(offset),
                type,
                q,
                w,
                h};
    }
    // Gives the index of the first match, or npos when there is none, so tests can ask for a
    // segment's absence as well as its presence.
    static std::size_t Find(const Bytes& image, const Bytes& what)
    {
        const auto at = std::search(image.begin(), image.end(), what.begin(), what.end());
        return at == image.end() ? std::string::npos : static_cast<std::size_t>(at - image.begin());
    }
};

TEST_F(Jpeg, BuildsTheHeadersThatThePayloadLeavesOut)
{
    feeder.Feed(Header(0, 1, 50, 80, 60) + Bytes{1, 2, 3}, false);
    // Offset 3 continues right after the three bytes of the first packet.
    feeder.Feed(Header(3, 1, 50, 80, 60) + Bytes{4, 5}, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    const auto& image = frames[0].bytes;
    EXPECT_EQ(frames[0].record->type, eftI);
    // Start of image, then a quantization table segment: length 0x43 = 67 is 2 length bytes, the
    // table number and 64 values. The first value therefore stands at index 7.
    EXPECT_EQ(Slice(image, 0, 9), (Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 16, 11}));
    EXPECT_EQ(image[9], 12) << "zig-zag order";
    // The frame header holds height before width: 0x01E0 is 480 and 0x0280 is 640.
    EXPECT_NE(Find(image, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x22}), std::string::npos);
    EXPECT_EQ(Find(image, {0xFF, 0xDD}), std::string::npos) << "no restart interval";
    EXPECT_EQ(Slice(image, image.size() - 5, image.size()), (Bytes{1, 2, 3, 4, 5}));
    // The parts in order: start of image, two table segments of 69 bytes, the frame header, the
    // Huffman tables, the scan header and the 5 data bytes, 610 in all. No end-of-image marker is
    // added.
    EXPECT_EQ(image.size(), 2u + 2 * 69 + 19 + 432 + 14 + 5);
}

TEST_F(Jpeg, ScalesTablesByQ)
{
    // The two tables lie one behind the other in the result, 64 values each, so index 64 + 63 is
    // the last value of the second. At Q 95 the first value is 16 x 10 / 100, rounded to 2. Q 0 is
    // treated as 1, which also keeps it from being a divisor.
    EXPECT_EQ(DeencapsulatorJpeg::MakeTables(50)[0], 16);
    EXPECT_EQ(DeencapsulatorJpeg::MakeTables(95)[0], 2) << "scale 10";
    EXPECT_EQ(DeencapsulatorJpeg::MakeTables(10)[64 + 63], 255) << "scale 500, limited";
    EXPECT_EQ(DeencapsulatorJpeg::MakeTables(0), DeencapsulatorJpeg::MakeTables(1));
}

TEST_F(Jpeg, TakesInBandTablesOfOneOrBothComponentsAndRestartIntervals)
{
    Bytes table(64);
    // The values 1 to 64 all differ, so a table written in another order would be noticed.
    for (int i = 0; i < 64; ++i)
        table[i] = static_cast<std::uint8_t>(i + 1);
    // Type 65 is type 1 with a restart header, whose interval here is 32. Q 255 announces tables
    // in the packet: four bytes with the length 64, then the values. The single 7 at the end is
    // the image data.
    feeder.Feed(Header(0, 65, 255, 8, 8) + Bytes{0, 32, 0xFF, 0xFF} + Bytes{0, 0, 0, 64} + table + Bytes{7}, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    const auto& image = frames[0].bytes;
    EXPECT_EQ(Slice(image, 7, 71), table);
    // The first table ends at 71 and the second segment needs 5 bytes before its values, hence 76.
    EXPECT_EQ(Slice(image, 76, 140), table) << "64 bytes serve both tables";
    // The interval 32 comes back as 0x0020, directly behind the tables.
    EXPECT_EQ(Slice(image, 140, 146), (Bytes{0xFF, 0xDD, 0x00, 0x04, 0x00, 0x20}));
}

TEST_F(Jpeg, TakesSegmentsFromTheHeaderExtensionAndKeepsTheSof)
{
    const Bytes sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x04, 0x38, 0x07, 0x80, 0x03,
                       0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    // The JPEG block gives its length in 4-byte words: 19 bytes of SOF and one 0xFF to fill up
    // make 20 bytes, or 5 words.
    Bytes extension = Bytes(16, 0xAB) + Bytes{0xFF, 0xD8, 0x00, 0x05} + sof + Bytes{0xFF};
    extension[0] = 0xAB;
    extension[1] = 0xAC; // a replay block first; the JPEG block is read from its 17th byte on
    // The first 4 bytes are cut off because the packet has its own extension header there, a
    // profile and a length. Width and height are 0 in the payload header, so the size can come
    // only from the SOF.
    const auto first = test::MakePacket(
        {.seq = 1, .marker = true, .extension = Slice(extension, 4, extension.size()), .hasExtension = true},
        Header(0, 1, 50, 0, 0) + Bytes{1});
    auto withProfile = first;
    // The profile follows the 12 fixed bytes of the RTP header.
    withProfile[12] = 0xAB;
    withProfile[13] = 0xAC;
    feeder.FeedPacket(withProfile);
    feeder.FeedPacket(test::MakePacket({.seq = 2, .marker = true}, Header(0, 1, 50, 0, 0) + Bytes{2}));
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    const Bytes start = Bytes{0xFF, 0xD8} + sof;
    EXPECT_EQ(Slice(frames[0].bytes, 0, start.size()), start) << "right after the start";
    // The SOF from the extension replaces the built one; two of them would describe the image
    // twice.
    EXPECT_EQ(Find(Slice(frames[0].bytes, 2 + sof.size(), frames[0].bytes.size()), {0xFF, 0xC0}), std::string::npos);
    EXPECT_NE(Find(frames[1].bytes, sof), std::string::npos) << "the saved one, for an image without";
    EXPECT_FALSE(frames[1].record->disc);
}

TEST_F(Jpeg, ForgetsTheSegmentsOfAnImageWhoseEndWasLost)
{
    const Bytes sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x04, 0x38, 0x07, 0x80, 0x03,
                       0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    // No marker, so this image is still open when the gap comes. In the test above the image was
    // complete, and there its SOF was kept for the next one.
    auto first = test::MakePacket({.seq = 1, .extension = sof + Bytes{0xFF}, .hasExtension = true},
                                  Header(0, 1, 50, 0, 0) + Bytes{1});
    first[12] = 0xFF;
    first[13] = 0xD8; // the profile of JPEG marker segments
    feeder.FeedPacket(first);
    // The rest of that image is lost; the next one names its own size and carries no extension.
    feeder.FeedPacket(test::MakePacket({.seq = 3, .marker = true}, Header(0, 1, 50, 8, 8) + Bytes{2}));
    // How many frames the loss itself yields is left open; the image that matters is the last.
    const auto frames = feeder.TakeFrames();
    ASSERT_FALSE(frames.empty());
    const auto& image = frames.back().bytes;
    // 8 blocks are 64 pixels, 0x0040 in both directions.
    EXPECT_NE(Find(image, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x40, 0x00, 0x40}), std::string::npos)
        << "its own size, not the lost image's segments";
    EXPECT_EQ(Find(image, sof), std::string::npos);
}

TEST_F(Jpeg, DropsImagesItCannotBuild)
{
    // Each packet has the marker, so each is an image of its own and is judged separately. The
    // table length 0 in the second refers to tables sent earlier, of which there are none.
    feeder.Feed(Header(500, 1, 50, 8, 8) + Bytes{1}, true);            // joined in mid-image
    feeder.Feed(Header(0, 1, 200, 8, 8) + Bytes{0, 0, 0, 0, 1}, true); // Q 200 without tables ever sent
    feeder.Feed(Header(0, 1, 50, 0, 0) + Bytes{1}, true);              // no size and no SOF ever saved
    feeder.Feed(Header(0, 3, 50, 8, 8) + Bytes{1}, true);              // unknown type
    feeder.Feed(Header(0, 1, 50, 8, 8) + Bytes{1}, true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 5u);
    // A dropped image is still handed on as an empty broken frame, so the receiver learns of the
    // gap.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(frames[i].record->disc) << i;
        EXPECT_EQ(frames[i].record->len, 0u) << i;
    }
    EXPECT_TRUE(frames[4].record->disc) << "the first after a drop";
    // The fifth image is complete: 605 bytes of headers and one data byte. It is broken only
    // through what came before it.
    EXPECT_GT(frames[4].bytes.size(), 600u);
}

Bytes Aac(std::uint16_t size, std::size_t dataBytes)
{
    // The first two bytes say that 16 bits of unit headers follow, which is one: 13 bits of size
    // and 3 bits of index. Size 600 is written as 0x12 0xC0. It is the size of the whole unit,
    // repeated in every fragment, whereas dataBytes is what this packet carries.
    Bytes p = {0, 16, static_cast<std::uint8_t>(size >> 5), static_cast<std::uint8_t>(size << 3)};
    return p + Bytes(dataBytes, 0x21);
}

TEST(DeencapsulatorAAC, JoinsAFragmentedUnitAndDropsOneThatComesShort)
{
    test::LogCapture log;
    MemoryFrameFactory factory;
    DeencapsulatorAAC d(&factory);
    Feeder feeder(d);
    feeder.Feed(Aac(600, 250), false);
    feeder.Feed(Aac(600, 250), false);
    // 250 + 250 + 100 reaches the announced 600, so the unit is complete at the marker.
    feeder.Feed(Aac(600, 100), true);
    feeder.Feed(Aac(600, 250), false);
    EXPECT_FALSE(feeder.Feed(Aac(600, 50), true));
    EXPECT_TRUE(log.Has("Incomplete AAC fragment of 300 of 600 bytes"));
    // 33 headers of 16 bits are 528 bits, more than one byte can say: the length field becomes
    // 0x02 0x10.
    Bytes many = {0, static_cast<std::uint8_t>(16 * 33 % 256)};
    many[0] = static_cast<std::uint8_t>(16 * 33 >> 8);
    for (int i = 0; i < 33; ++i)
        many = many + Bytes{0, 4 << 3};
    feeder.Feed(many + Bytes(33 * 4, 1), true);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes.size(), 600u);
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_EQ(frames[1].record->len, 0u);
    EXPECT_EQ(frames[2].bytes.size(), 33u * 4) << "33 units, as ffmpeg sends in silence";
}

TEST(DeencapsulatorAAC, NamesWhatIsWrongWithAHeader)
{
    // The faults run from front to back of the header: no full length field, 8 bits where a size
    // takes 13, no bits left for the index, and 64 + 16 = 80 header bits in a packet of 4 bytes.
    // In the last case the sizes 100 and 120 need one byte more than there is.
    const struct {
        Bytes payload;
        const char* message;
    } cases[] = {
        {{0}, "Received malformed packet with payload length 1"},
        {{0, 8, 0}, "Error trying to read au_size from header "},
        {{0, 13, 0, 0}, "Error trying to read au_idx from header "},
        {{0, 64, 0, 0}, "Error reading header with length 80 bits which is longer than total packet length 4"},
        {Bytes{0, 32, 0x03, 0x20, 0x03, 0xC0} + Bytes(219, 0),
         "Malformed AAC header, sum of AUS: 220 remaining length 219"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        MemoryFrameFactory factory;
        DeencapsulatorAAC d(&factory);
        Feeder feeder(d);
        EXPECT_FALSE(feeder.Feed(c.payload, true));
        EXPECT_EQ(log.Count(""), 1u) << c.message;
        EXPECT_TRUE(log.Has(c.message));
    }
}

TEST(DeencapsulatorMpeg4, TypesTheFrameAtItsFirstVopInWhicheverPacket)
{
    // The two top bits of the byte after 0xB6 give the type: 0x10 is an I-VOP, 0x50 a P-VOP. The
    // fourth and fifth cases cut the packets inside the start code and right behind it, so the
    // search has to carry its state from packet to packet. Without any VOP the frame counts as P.
    const struct {
        std::vector<Bytes> payloads;
        std::uint32_t type;
    } cases[] = {
        {{{0, 0, 1, 0xB6, 0x10, 1}}, eftI},
        {{{0, 0, 1, 0xB6, 0x50, 1}}, eftP},
        {{{0, 0, 1, 0xB0, 1}, {2, 0, 0, 1, 0xB6, 0x10}}, eftI},
        {{{0, 0, 1, 0xB0, 1, 0, 0, 1}, {0xB6, 0x10}}, eftI},
        {{{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6}, {0x10}}, eftI},
        {{{0, 0, 1, 0xB0, 1}}, eftP},
    };
    for (const auto& c : cases) {
        MemoryFrameFactory factory;
        DeencapsulatorMpeg4 d(&factory);
        Feeder feeder(d);
        for (std::size_t i = 0; i < c.payloads.size(); ++i)
            feeder.Feed(c.payloads[i], i + 1 == c.payloads.size());
        const auto frames = feeder.TakeFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].record->type, c.type) << c.payloads.size();
        EXPECT_EQ(frames[0].record->prio, c.type == eftI ? 3u : 2u);
    }
}

// MPEG-2 units: a sequence header of 352 x 288, 4:3 at 25 frames a second, a GOP header, pictures and slices.
const Bytes kSequence = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x23, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes kGop = {0, 0, 1, 0xB8, 0x04, 0x08, 0x00, 0x00}; // 1:00:00, picture 0
Bytes Picture(int codingType)
{
    // The coding type sits in bits 3 to 5 of the sixth byte: 1 is I, 2 is P and 3 is B, so a B
    // picture has 0x18 there.
    return {0, 0, 1, 0x00, 0x00, static_cast<std::uint8_t>(codingType << 3), 0xFF, 0xF8};
}
const Bytes kSlice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56};
const Bytes kVideoHeader = {0, 0, 0, 0};

struct Mpeg2 : ::testing::Test {
    MemoryFrameFactory factory;
    DeencapsulatorMpeg2 d{&factory};
    Feeder feeder{d};
};

TEST_F(Mpeg2, CutsPicturesAtStartCodesSplitAnywhere)
{
    // The sequence and GOP headers belong to the picture that follows them.
    const auto stream = kSequence + kGop + Picture(1) + kSlice + kSlice + Picture(3) + kSlice + Picture(2) + kSlice;
    // Every split of the stream into two payloads gives the same frames.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        MemoryFrameFactory f;
        DeencapsulatorMpeg2 mpeg2(&f);
        Feeder feed(mpeg2);
        feed.Feed(kVideoHeader + Slice(stream, 0, split), false);
        feed.Feed(kVideoHeader + Slice(stream, split, stream.size()), true);
        const auto frames = feed.TakeFrames();
        // The stream has three pictures but gives two frames: a picture ends when the next one
        // starts, so the last stays open in spite of the marker.
        ASSERT_EQ(frames.size(), 2u) << split;
        EXPECT_EQ(frames[0].bytes, kSequence + kGop + Picture(1) + kSlice + kSlice) << split;
        EXPECT_EQ(frames[0].record->type, eftI);
        EXPECT_EQ(frames[0].record->prio, 3u);
        EXPECT_EQ(frames[1].bytes, Picture(3) + kSlice) << split;
        EXPECT_EQ(frames[1].record->type, eftB);
        EXPECT_EQ(frames[1].record->prio, 2u);
    }
}

TEST_F(Mpeg2, SkipsTheHeaderExtensionAndWritesLongUnitsOn)
{
    // With the 4-byte extension 8 bytes have to be skipped. Taken as picture data, the second half
    // would end up in the middle of the slice.
    const Bytes extended = {0x04, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}; // T set: an MPEG-2 extension follows
    Bytes longSlice = {0, 0, 1, 0x01};
    longSlice.resize(40000, 0x55);
    feeder.Feed(extended + kSequence + Picture(2), false);
    // The slice travels in 40 packets. Only the first has its start code; the others simply
    // continue it.
    for (std::size_t at = 0; at < longSlice.size(); at += 1000)
        feeder.Feed(extended + Slice(longSlice, at, std::min(longSlice.size(), at + 1000)), false);
    // No packet here has a marker. The next picture's start code is what completes the frame.
    feeder.Feed(extended + Picture(1), false);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, kSequence + Picture(2) + longSlice);
    EXPECT_EQ(frames[0].record->type, eftP);
}

TEST_F(Mpeg2, RecoversAtTheNextPictureAfterALoss)
{
    feeder.Feed(kVideoHeader + kSequence + Picture(1) + kSlice, false);
    feeder.SkipSequenceNumber();
    feeder.Feed(kVideoHeader + Bytes{0x12, 0x34} + Picture(2), false); // no frame start: ignored
    feeder.Feed(kVideoHeader + Picture(2) + kSlice, false);
    feeder.Feed(kVideoHeader + Picture(2) + kSlice, false);
    auto frames = feeder.TakeFrames();
    // The number of frames is left open; only the first and the last are looked at.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.front().record->disc);
    EXPECT_EQ(frames.back().bytes, Picture(2) + kSlice);

    // The packet after the loss starts a picture: that picture may refer to the lost one, so it is broken too.
    feeder.SkipSequenceNumber();
    feeder.Feed(kVideoHeader + Picture(2) + kSlice, false);
    feeder.Feed(kVideoHeader + Picture(2) + kSlice, false);
    feeder.Feed(kVideoHeader + Picture(2), false);
    frames = feeder.TakeFrames();
    // The picture that was open at the loss is not among them: the two frames are the first two
    // pictures sent after it, each closed by its successor.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].record->disc) << "the first picture after the loss";
    EXPECT_EQ(frames[0].bytes, Picture(2) + kSlice);
    EXPECT_FALSE(frames[1].record->disc);
}

TEST(ParserMpeg2, ReadsTheSequenceAndTheTimeCode)
{
    MemoryFrameFactory factory;
    const auto frame = factory.CreateFrame();
    // The picture number straddles two bytes: 0x02 ends with its upper five bits, 00010, and the
    // top bit of 0x80 completes it to 5. The frame is filled directly, as the parser needs no
    // de-encapsulator.
    const auto bytes = kSequence + Bytes{0, 0, 1, 0xB8, 0x04, 0x08, 0x02, 0x80} + Picture(1) + kSlice;
    frame->Append(bytes.data(), bytes.size());
    ParserMpeg2 parser;
    EXPECT_TRUE(parser.ParseFrame(frame));
    EXPECT_EQ(parser.GetFrameType(), eftI);
    VideoFormat format;
    ASSERT_TRUE(parser.GetFormat(format));
    EXPECT_EQ(format.width, 352u);
    EXPECT_EQ(format.height, 288u);
    EXPECT_EQ(format.aspectNumerator, 4u);
    // 1:00:00 and picture 5 of 25, read as 6 bits: 3600.2 s.
    EXPECT_EQ(parser.TimeCode().ticks, 3600 * 90000 + 18000);
}

} // namespace
} // namespace zebmm::rtp
