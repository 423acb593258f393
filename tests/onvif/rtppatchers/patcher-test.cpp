/*
 * Feeds hand-built RTP packets to the H.264, H.265 and AAC patchers and checks whether each packet
 * passes, how it was changed, and which packets the patcher made to go before it. Small builders
 * assemble payloads byte by byte, Patch runs one packet through a patcher, and small readers take
 * the sequence number, marker and payload out again. A patcher keeps state from packet to packet,
 * such as the stored sets and the shift of the sequence numbers, so within a test the order of the
 * calls and the timestamps matter. A test that needs a clean state makes a new patcher.
 */
#include "onvif/rtppatchers/patcher-aac.h"
#include "onvif/rtppatchers/patcher-h264.h"
#include "onvif/rtppatchers/patcher-h265.h"
#include "zebbase/text/base64.h"
#include "zebmm/rtp/rtp-packets.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using test::Bytes;

// The outcome of one packet. The packet is filled in even when pass is false, so a test has to
// look at pass before it relies on the rest.
struct Out {
    bool pass;
    Bytes packet;                // as passed on
    std::vector<Bytes> inserted; // before it
};

// The packet is taken by value because the patcher rewrites sequence number and marker in place;
// the copy that comes back shows those changes and the caller's bytes stay as they were. The fmtp
// is set before each packet, so an unchanged fmtp must not undo what the stream has since brought.
Out Patch(PatcherBase& patcher, Bytes packet, const std::string& fmtp = "")
{
    patcher.SetFmtp(fmtp);
    const bool pass = patcher.ProcessRtpPacket(packet.data(), packet.size());
    auto inserted = std::move(patcher.GetOutputPackets());
    // Emptied so that the next call reports only its own insertions.
    patcher.GetOutputPackets().clear();
    return {pass, packet, inserted};
}

// Packets that name no timestamp share 900, so a test that means a new picture has to say so.
Bytes Rtp(std::uint16_t seq, const Bytes& payload, bool marker = false, std::uint32_t timestamp = 900)
{
    return test::MakePacket({.seq = seq, .timestamp = timestamp, .marker = marker}, payload);
}

std::uint16_t Seq(const Bytes& p)
{
    // Network byte order: 0x00 0x64 reads as 100.
    return static_cast<std::uint16_t>((p[2] << 8) | p[3]);
}

bool Marked(const Bytes& p)
{
    return p[1] & 0x80;
}

Bytes PayloadOf(const Bytes& p)
{
    // Right only for packets with the bare 12-byte header, without contributing sources or an
    // extension; padding would stay in the result.
    return Bytes(p.begin() + 12, p.end());
}

Bytes Stap(std::initializer_list<Bytes> units)
{
    // 0x18 is type 24, STAP-A; each unit follows with a 16-bit length before it.
    return test::Aggregate({0x18}, units);
}

// The low five bits give the types: 0x67 is 7 (SPS), 0x68 is 8 (PPS) and 0x06 is 6 (SEI).
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E}, kPps = {0x68, 0xCE, 0x3C, 0x80}, kSei = {0x06, 0x05, 0x01, 0x00};
// The byte after the NAL header starts with first_mb_in_slice as an Exp-Golomb number. 0x88 begins
// with the bit 1, which is 0 and so the first slice of a picture; 0x48 begins with 010, which is 1
// and so a later slice. 0x65 is type 5, an IDR slice, and 0x41 is type 1.
const Bytes kIdrFirst = {0x65, 0x88, 0x84}, kIdrSecond = {0x65, 0x48, 0x84}, kPSlice = {0x41, 0x9A, 0x02};

std::string H264Fmtp(const Bytes& sps, const Bytes& pps)
{
    auto text = [](const Bytes& b) { return Base64Encode(std::string(b.begin(), b.end())); };
    // One separator is followed by a space and the other is not, so the parser has to cope with
    // both.
    return "packetization-mode=1; sprop-parameter-sets=" + text(sps) + "," + text(pps) + ";profile-level-id=42C01E";
}

TEST(PatcherH264, InsertsTheSdpSetsBeforeTheFirstSliceOfAnIdrPictureAndRenumbers)
{
    PatcherH264 patcher;
    const auto fmtp = H264Fmtp(kSps, kPps);
    auto out = Patch(patcher, Rtp(100, kIdrFirst), fmtp);
    ASSERT_TRUE(out.pass);
    ASSERT_EQ(out.inserted.size(), 2u);
    EXPECT_EQ(PayloadOf(out.inserted[0]), kSps);
    EXPECT_EQ(PayloadOf(out.inserted[1]), kPps);
    // The two sets take 100 and 101, and the slice that came as 100 moves up to 102. From here on
    // the shift is 2, so 101 becomes 103.
    EXPECT_EQ(Seq(out.inserted[0]), 100);
    EXPECT_EQ(Seq(out.inserted[1]), 101);
    EXPECT_FALSE(Marked(out.inserted[0]));
    EXPECT_EQ(Seq(out.packet), 102);

    out = Patch(patcher, Rtp(101, kIdrSecond, true), fmtp);
    EXPECT_TRUE(out.inserted.empty()) << "a later slice of the same picture";
    EXPECT_EQ(Seq(out.packet), 103);

    // 0x09 is an access unit delimiter. Dropping number 102 lowers the shift from 2 to 1, so that
    // 103 goes out as 104 and the receiver sees no gap.
    out = Patch(patcher, Rtp(102, {0x09, 0x10}), fmtp);
    EXPECT_FALSE(out.pass) << "an unmarked delimiter is dropped";
    out = Patch(patcher, Rtp(103, kPSlice, true), fmtp);
    EXPECT_EQ(Seq(out.packet), 104);
    // 65535 plus the shift of 1 wraps to 0 in 16 bits.
    out = Patch(patcher, Rtp(65535, kPSlice, true), fmtp);
    EXPECT_EQ(Seq(out.packet), 0);
}

// RFC 6184 5.8: a fragment of a slice whose NAL header is given. A first fragment's data starts with the slice header,
// whose first bit is set when first_mb_in_slice is 0; the data of the others may start with any bit.
constexpr std::uint8_t kStart = 0x80, kEnd = 0x40;
Bytes FuA(std::uint8_t header, std::uint8_t startEnd, bool firstBit)
{
    // The original header is split as FU-A asks: 0x65 with the start flag becomes 0x7C (the upper
    // three bits and type 28) and 0x85 (start and type 5). The first data byte is 0x88 or 0x48, as
    // in the single slices above.
    return {static_cast<std::uint8_t>((header & 0xE0) | 28), static_cast<std::uint8_t>(startEnd | (header & 0x1F)),
            static_cast<std::uint8_t>(firstBit ? 0x88 : 0x48), 0x84};
}

TEST(PatcherH264, InsertsTheSdpSetsOnlyBeforeTheFirstSliceOfAnIdrPictureHoweverItIsPacketised)
{
    // One patcher takes all the steps in turn. Several later fragments start with a set bit on
    // purpose: a patcher that read their data as a slice header would insert the sets in the
    // middle of a picture. The sets are due just where a first slice of an IDR picture begins, be
    // it single, aggregated or fragmented.
    const struct {
        const char* what;
        Bytes payload;
        std::uint32_t timestamp;
        bool marker;
        std::size_t inserted;
    } steps[] = {
        {"an IDR slice's first fragment", FuA(0x65, kStart, true), 0, false, 2},
        {"its middle fragment", FuA(0x65, 0, true), 0, false, 0},
        {"an empty middle fragment", {0x7C, 0x05}, 0, false, 0},
        {"its last fragment", FuA(0x65, kEnd, true), 0, false, 0},
        {"the second slice's first fragment", FuA(0x65, kStart, false), 0, false, 0},
        {"the second slice's last fragment", FuA(0x65, kEnd, true), 0, true, 0},
        {"a P slice's first fragment", FuA(0x41, kStart, true), 3600, false, 0},
        {"its last fragment", FuA(0x41, kEnd, true), 3600, true, 0},
        {"a fragment that says it is first and last", FuA(0x65, kStart | kEnd, true), 7200, true, 0},
        {"a single IDR slice", kIdrFirst, 10800, false, 2},
        {"the second slice, single", kIdrSecond, 10800, true, 0},
        {"a P picture", kPSlice, 14400, true, 0},
        {"an aggregate of an IDR picture's two slices", Stap({kIdrFirst, kIdrSecond}), 18000, true, 2},
        {"an aggregate of its later slices", Stap({kIdrSecond, kIdrSecond}), 21600, true, 0},
        {"the next IDR picture, fragmented", FuA(0x65, kStart, true), 25200, false, 2},
        {"a first fragment of one byte", {0x7C, 0x85, 0x88}, 28800, false, 2},
    };
    PatcherH264 patcher;
    const auto fmtp = H264Fmtp(kSps, kPps);
    std::uint16_t seq = 100;
    // The running total of insertions, which is also the shift expected for the packet at hand.
    std::size_t inserted = 0;
    for (const auto& step : steps) {
        const auto out = Patch(patcher, Rtp(seq, step.payload, step.marker, step.timestamp), fmtp);
        ASSERT_TRUE(out.pass) << step.what;
        ASSERT_EQ(out.inserted.size(), step.inserted) << step.what;
        if (step.inserted) {
            EXPECT_EQ(PayloadOf(out.inserted[0]), kSps) << step.what;
            EXPECT_EQ(PayloadOf(out.inserted[1]), kPps) << step.what;
        }
        inserted += step.inserted;
        // Nothing is dropped here, so the shift only grows. The first step goes out as 100 + 2 =
        // 102; the single IDR slice, tenth in the list, arrives as 109 with four sets inserted so
        // far and goes out as 113.
        EXPECT_EQ(Seq(out.packet), seq + inserted) << step.what;
        EXPECT_EQ(Marked(out.packet), step.marker) << step.what;
        // Insertion touches the header alone; the payload must arrive byte for byte.
        EXPECT_EQ(PayloadOf(out.packet), step.payload) << step.what;
        ++seq;
    }
}

TEST(PatcherH264, InsertsNothingWhenTheStreamCarriesItsSets)
{
    PatcherH264 patcher;
    // The SDP names other sets than the stream, so that the stored SPS tells which of the two won.
    auto out = Patch(patcher, Rtp(1, Stap({kSps, kPps, kIdrFirst}), true), H264Fmtp({0x67, 1}, {0x68, 2}));
    EXPECT_TRUE(out.inserted.empty());
    EXPECT_TRUE(Marked(out.packet));
    EXPECT_EQ(patcher.StoredSps(), kSps) << "the stream's set replaces the SDP's";
    EXPECT_EQ(Seq(out.packet), 1);

    // The marker says that a picture ends here, but this packet holds parameter sets alone, so the
    // patcher has to clear it. The slice that follows with the same timestamp keeps its own.
    out = Patch(patcher, Rtp(2, Stap({kSps, kPps}), true, 4000));
    EXPECT_FALSE(Marked(out.packet)) << "no slice";
    out = Patch(patcher, Rtp(3, kIdrFirst, true, 4000));
    // The sets came in the packet before, for the same picture, so inserting them again would
    // double them.
    EXPECT_TRUE(out.inserted.empty());
}

TEST(PatcherH264, KeepsTheMarkerOfASeiThatEndsAPicture)
{
    // The slice comes single, as a fragment and inside an aggregate, because each form is
    // recognised by a different path. A new patcher per form keeps one from vouching for the next.
    for (const auto& slice : {kPSlice, FuA(0x41, kStart, true), Stap({kSps, kPSlice})}) {
        PatcherH264 patcher;
        Patch(patcher, Rtp(1, slice, false, 3600));
        auto out = Patch(patcher, Rtp(2, kSei, true, 3600));
        EXPECT_TRUE(Marked(out.packet)) << slice.size();
        // The timestamp has moved on to 7200 with no slice yet, so this marker would end a picture
        // that has no content.
        out = Patch(patcher, Rtp(3, kSei, true, 7200));
        EXPECT_FALSE(Marked(out.packet)) << "no slice of this picture passed";
    }
}

TEST(PatcherH264, InsertsTheSetsAndSeiThatTheStreamBroughtLast)
{
    PatcherH264 patcher;
    // The SDP's sets differ from the stream's, so inserting the wrong pair would show.
    const auto fmtp = H264Fmtp({0x67, 1}, {0x68, 2});
    std::uint16_t seq = 1;
    for (const auto& unit : {kSps, kPps, kSei})
        EXPECT_TRUE(Patch(patcher, Rtp(seq++, unit), fmtp).inserted.empty());
    EXPECT_TRUE(Patch(patcher, Rtp(seq++, kIdrFirst, true), fmtp).inserted.empty()) << "it came with them";
    Patch(patcher, Rtp(seq++, kPSlice, true, 3600), fmtp);
    // This IDR picture comes without sets, so the last ones of the stream are due. It arrives as
    // 6; SPS, PPS and SEI take 6, 7 and 8, and the slice goes out as 9.
    const auto out = Patch(patcher, Rtp(seq, kIdrFirst, true, 7200), fmtp);
    ASSERT_EQ(out.inserted.size(), 3u);
    EXPECT_EQ(PayloadOf(out.inserted[0]), kSps);
    EXPECT_EQ(PayloadOf(out.inserted[1]), kPps);
    EXPECT_EQ(PayloadOf(out.inserted[2]), kSei);
    EXPECT_EQ(Seq(out.inserted[2]), seq + 2);
    EXPECT_EQ(Seq(out.packet), seq + 3);
}

TEST(PatcherH264, InsertsAStoredSeiBeforeTheSeiThatBringsIt)
{
    PatcherH264 patcher;
    Patch(patcher, Rtp(1, Stap({kSps, kPps})));
    Patch(patcher, Rtp(2, kIdrFirst, true)); // needs the SEI, none is stored
    // The picture had its sets from the aggregate and lacked just the SEI. No SEI had come before,
    // so the inserted copy can only be this packet's own unit: it is stored first and inserted
    // afterwards.
    auto out = Patch(patcher, Rtp(3, kSei));
    ASSERT_EQ(out.inserted.size(), 1u);
    EXPECT_EQ(PayloadOf(out.inserted[0]), kSei);
}

TEST(PatcherH264, RejectsWhatItCannotReadAndLeavesPaddingOut)
{
    PatcherH264 patcher;
    // In order: shorter than the fixed header of 12 bytes; no payload; an aggregated unit of 5
    // bytes where 1 is left; a unit of length 0; a stray byte after the last unit; half a length
    // field; and a fragment without its second header byte.
    const Bytes rejected[] = {
        Bytes(11, 0x80),
        Rtp(1, {}),
        Rtp(1, {0x18, 0, 5, 0x67}),
        Rtp(1, {0x18, 0, 0, 0x67}),
        Rtp(1, {0x18, 0, 1, 0x67, 0}),
        Rtp(1, {0x18, 0}),
        Rtp(1, {0x7C}),
    };
    for (const auto& p : rejected)
        EXPECT_FALSE(Patch(patcher, p).pass) << p.size();
    // An aggregate header with no units breaks no length rule, so it passes, but it holds no slice
    // and loses its marker.
    const auto header = Patch(patcher, Rtp(1, {0x18}, true));
    EXPECT_TRUE(header.pass) << "an aggregate of nothing";
    EXPECT_FALSE(Marked(header.packet));

    // The padding has to be taken off before the aggregate is walked, or its bytes would be read
    // as the length of one more unit.
    auto padded = test::MakePacket({.seq = 1, .padding = 3}, Stap({kSps, kPps, kIdrFirst}));
    EXPECT_TRUE(Patch(patcher, padded).pass);
    auto badPadding = Rtp(2, Stap({kSps}));
    // Setting the padding bit makes the last byte a padding count. That byte is the SPS's 0x1E, so
    // it claims 30 bytes in a packet of 12 + 7 = 19.
    badPadding[0] |= 0x20;
    EXPECT_FALSE(Patch(patcher, badPadding).pass);

    PatcherH264 fresh;
    const auto out = Patch(fresh, test::MakePacket({.seq = 1, .padding = 4}, kIdrFirst), H264Fmtp(kSps, kPps));
    ASSERT_EQ(out.inserted.size(), 2u);
    EXPECT_EQ(out.inserted[0][0] & 0x20, 0) << "made packets have no padding";
    EXPECT_EQ(PayloadOf(out.inserted[0]), kSps);
}

TEST(PatcherH264, ParsesTheFmtpAgainWhenItChanges)
{
    PatcherH264 patcher;
    // SetFmtp stores the sets by itself, without a packet; the second call has to replace what the
    // first one stored.
    patcher.SetFmtp(H264Fmtp(kSps, kPps));
    const Bytes otherSps = {0x67, 0x64, 0x00, 0x28};
    patcher.SetFmtp(H264Fmtp(otherSps, kPps));
    EXPECT_EQ(patcher.StoredSps(), otherSps);
}

TEST(PatcherH264, WrapsMetadataIntoAnSei)
{
    PatcherH264 patcher;
    patcher.SetFBMD(Bytes(240, 1));
    EXPECT_TRUE(patcher.StoredSei().empty()) << "beyond 239 bytes";
    Bytes metadata(239, 1);
    // The bytes 0, 0, 1 inside the metadata look like a start code, so the wrapped form has to
    // break them up.
    metadata[10] = metadata[11] = 0;
    metadata[12] = 1;
    patcher.SetFBMD(metadata);
    const auto& sei = patcher.StoredSei();
    // The last 1 is the byte 3 that goes between the two zeros and the 1, which makes 259 in all.
    ASSERT_EQ(sei.size(), 3u + 16 + 239 + 1);
    EXPECT_EQ(sei[2], 255);
    // The metadata starts at offset 3 + 16 = 19, so its byte 10 lies at 29.
    EXPECT_EQ(Bytes(sei.begin() + 29, sei.begin() + 33), (Bytes{0, 0, 3, 1}));
}

// H.265 headers take two bytes, with the type above the lowest bit of the first: 0x40 is 32 (VPS),
// 0x42 is 33 (SPS) and 0x44 is 34 (PPS).
const Bytes kVps = {0x40, 0x01, 0x0C}, kHSps = {0x42, 0x01, 0x01}, kHPps = {0x44, 0x01, 0xC1};

Bytes Ap(std::initializer_list<Bytes> units)
{
    // 0x60 is type 48, an aggregation packet.
    return test::Aggregate({0x60, 0x01}, units);
}

// An FU of an IDR_W_RADL unit whose first slice flag is as given.
Bytes Fu(bool start, bool end, bool firstSlice)
{
    // 0x62 is type 49, a fragment. The third byte holds start, end and the real type 19, so a
    // first fragment reads 0x93. The slice header of H.265 opens with the flag for the first slice
    // of a picture, the top bit of the next byte.
    return {0x62, 0x01, static_cast<std::uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | 19),
            static_cast<std::uint8_t>(firstSlice ? 0x80 : 0), 0x11};
}

TEST(PatcherH265, InsertsTheSetsOnceBeforeTheFirstSliceOfAnIrapPicture)
{
    PatcherH265 patcher;
    auto text = [](const Bytes& b) { return Base64Encode(std::string(b.begin(), b.end())); };
    const auto fmtp = "sprop-vps=" + text(kVps) + "; sprop-sps=" + text(kHSps) + "; sprop-pps=" + text(kHPps) +
                      "; level-id=120; interop-constraints=900000000000";
    // Three sets take 10, 11 and 12, so the fragment moves to 13.
    auto out = Patch(patcher, Rtp(10, Fu(true, false, true)), fmtp);
    ASSERT_EQ(out.inserted.size(), 3u);
    EXPECT_EQ(PayloadOf(out.inserted[0]), kVps);
    EXPECT_EQ(PayloadOf(out.inserted[2]), kHPps);
    EXPECT_EQ(Seq(out.packet), 13);
    EXPECT_EQ(patcher.m_levelId, 120);
    // The constraints are hexadecimal text; the first byte comes from the digits 90.
    EXPECT_EQ(patcher.m_interopConstraints[0], 0x90);
    EXPECT_TRUE(Patch(patcher, Rtp(11, Fu(false, true, false)), fmtp).inserted.empty());
    EXPECT_TRUE(Patch(patcher, Rtp(12, Fu(true, false, false)), fmtp).inserted.empty()) << "second slice";
}

TEST(PatcherH265, ReadsAggregationPacketsAndRejectsMalformedOnes)
{
    PatcherH265 patcher;
    auto out = Patch(patcher, Rtp(1, Ap({kVps, kHSps, kHPps}), true));
    ASSERT_TRUE(out.pass);
    // Sets alone do not end a picture, so the marker is cleared as it is for H.264.
    EXPECT_FALSE(Marked(out.packet));
    EXPECT_TRUE(out.inserted.empty());
    EXPECT_EQ(patcher.StoredSps(), kHSps);

    // 0x26 is type 19. The third byte tells the slices apart: 0x80 marks the first of a picture,
    // 0x00 a later one.
    const Bytes idrA = {0x26, 0x01, 0x80, 0x11}, idrB = {0x26, 0x01, 0x00, 0x22};
    EXPECT_TRUE(Patch(patcher, Rtp(2, Ap({idrA, idrB}), true)).pass) << "two slices of one IRAP picture";

    // After the two aggregates with bad sizes (the second claims 9 bytes where 8 are left) come an
    // aggregate inside an aggregate, an aggregated slice with no data after its header, a fragment
    // that is first and last at once, a slice that is all header, a set forbidden bit, and half a
    // header. H.265 rejects the first-and-last fragment that the H.264 patcher lets pass.
    const Bytes rejected[] = {
        {0x60, 0x01, 0, 3, 0x40, 0x01, 0x0C}, // 5 bytes after the header
        {0x60, 0x01, 0, 9, 0x40, 0x01, 0x0C, 0, 3, 0x42, 0x01, 0x01},
        Ap({{0x60, 0x01, 0x00}, kVps}),
        Ap({{0x26, 0x01}, kVps}),
        {0x62, 0x01, 0xD3, 0x80},
        {0x26, 0x01},
        {0x80, 0x01, 0x00},
        {0x26},
    };
    for (const auto& payload : rejected)
        EXPECT_FALSE(Patch(patcher, Rtp(3, payload)).pass) << payload.size();
}

TEST(PatcherH265, StoresPrefixSeiButNotSuffixSei)
{
    PatcherH265 patcher;
    // 0x4E is type 39, SEI ahead of the slices; 0x50 is type 40, SEI behind them. The suffix comes
    // second, so storing it would overwrite the prefix.
    const Bytes prefix = {0x4E, 0x01, 0x05, 0x01, 0x00}, suffix = {0x50, 0x01, 0x84, 0x01, 0x00};
    Patch(patcher, Rtp(1, prefix));
    Patch(patcher, Rtp(2, suffix));
    EXPECT_EQ(patcher.StoredSei(), prefix);
    EXPECT_FALSE(Patch(patcher, Rtp(3, {0x48, 0x01})).pass) << "an unmarked end of sequence is dropped";
    // With the marker set, the same unit ends a picture and has to pass.
    const auto out = Patch(patcher, Rtp(4, {0x48, 0x01}, true));
    EXPECT_TRUE(out.pass);
    EXPECT_EQ(Seq(out.packet), 3) << "renumbered over the dropped one";
}

// An AAC payload in high bit rate mode. The sizes in the headers and the amount of data are given
// separately so that tests can make them disagree.
Bytes Au(std::initializer_list<std::uint16_t> sizes, std::size_t dataBytes)
{
    // The header section's length is in bits, 16 for each unit, and its upper byte is fixed at 0,
    // which holds for up to 15 units.
    Bytes p = {0, static_cast<std::uint8_t>(16 * sizes.size())};
    for (const auto size : sizes) {
        // 13 bits of size, then 3 bits of index left at 0: a size of 200 becomes 0x06 0x40.
        p.push_back(static_cast<std::uint8_t>(size >> 5));
        p.push_back(static_cast<std::uint8_t>(size << 3));
    }
    for (std::size_t i = 0; i < dataBytes; ++i)
        p.push_back(static_cast<std::uint8_t>(i));
    return p;
}

// Parameter names are in mixed case here and in lower case in the tests below; both have to be
// understood.
const std::string kAacFmtp = "streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1408; SizeLength=13; "
                             "IndexLength=3; IndexDeltaLength=3";

TEST(PatcherAAC, ReadsTheFmtpInAnyOrder)
{
    // The config begins with 5 bits of object type, 4 of sampling index and 4 of channels. 1408 in
    // hexadecimal is 00010 1000 0001: type 2, index 8, one channel. ADTS writes the type less one,
    // hence profile 1.
    const struct {
        std::string fmtp;
        std::uint32_t profile, index, channels;
    } cases[] = {
        {kAacFmtp, 1, 8, 1},
        {"config=1408;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3", 1, 8, 1},
        {"profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3; config=118856E500", 1, 3, 1},
        {"mode=AAC-hbr;config=2B8A", 1, 7, 1}, // object type 5 (SBR) is written as AAC LC
    };
    for (const auto& c : cases) {
        PatcherAAC patcher;
        patcher.SetFmtp(c.fmtp);
        EXPECT_TRUE(patcher.m_aacHbr) << c.fmtp;
        EXPECT_EQ(patcher.m_profile, c.profile) << c.fmtp;
        EXPECT_EQ(patcher.m_samplingFrequencyIndex, c.index) << c.fmtp;
        EXPECT_EQ(patcher.m_channelConfiguration, c.channels) << c.fmtp;
    }
}

TEST(PatcherAAC, GivesEachUnitItsAdtsHeader)
{
    PatcherAAC patcher;
    auto out = Patch(patcher, Rtp(7, Au({200}, 200), true), kAacFmtp);
    // The original packet is replaced, not accompanied: it does not pass, and the rebuilt one
    // keeps its number, 7.
    EXPECT_FALSE(out.pass);
    ASSERT_EQ(out.inserted.size(), 1u);
    const auto p = PayloadOf(out.inserted[0]);
    // Two bytes of header length, two of unit header, seven of ADTS and the 200 bytes of the unit.
    // Both size fields below have to say 7 + 200 = 207.
    ASSERT_EQ(p.size(), 4u + 7 + 200);
    EXPECT_EQ((p[2] << 5) | (p[3] >> 3), 207);
    const Bytes adts(p.begin() + 4, p.begin() + 11);
    EXPECT_EQ(adts[0], 0xFF);
    EXPECT_EQ(adts[1], 0xF1);
    EXPECT_EQ((adts[2] >> 2) & 0xF, 8);
    // The frame length is 13 bits spread over three bytes: two bits, eight bits and three bits.
    EXPECT_EQ(((adts[3] & 3) << 11) | (adts[4] << 3) | (adts[5] >> 5), 207);
    EXPECT_EQ(((adts[5] & 0x1F) << 6) | (adts[6] >> 2), 32);
    EXPECT_EQ(Seq(out.inserted[0]), 7);

    out = Patch(patcher, Rtp(8, Au({100, 120}, 220), true), kAacFmtp);
    const auto two = PayloadOf(out.inserted.at(0));
    ASSERT_EQ(two.size(), 6u + 7 + 100 + 7 + 120);
    EXPECT_EQ((two[4] << 5) | (two[5] >> 3), 127);
    // The data starts at 6, after two unit headers, and the first unit with its ADTS header takes
    // 107 bytes.
    EXPECT_EQ(two[6 + 107], 0xFF) << "the second unit's own header";

    // Each unit is held against the 13-bit lengths, not their sum: large interleaved packets carry 9000 bytes.
    out = Patch(patcher, Rtp(9, Au({3000, 3000, 3000}, 9000), true), kAacFmtp);
    ASSERT_EQ(out.inserted.size(), 1u);
    EXPECT_EQ(PayloadOf(out.inserted[0]).size(), 8u + 3 * (7 + 3000));
    // 8185 + 7 is one more than 8191, the most that 13 bits can hold; 8184 + 7 just fits.
    EXPECT_TRUE(Patch(patcher, Rtp(10, Au({8185}, 8185), true), kAacFmtp).inserted.empty()) << "8192 with its header";
    EXPECT_EQ(Patch(patcher, Rtp(11, Au({8184}, 8184), true), kAacFmtp).inserted.size(), 1u);
}

TEST(PatcherAAC, PassesAdtsOnAndDropsWhatItCannotDescribe)
{
    PatcherAAC patcher;
    for (const std::uint8_t second : {0xF1, 0xF9}) {
        // With one unit the data begins at byte 4, so the two bytes set below imitate an ADTS
        // syncword that the camera itself has put there.
        auto payload = Au({9}, 9);
        payload[4] = 0xFF;
        payload[5] = second;
        EXPECT_TRUE(Patch(patcher, Rtp(1, payload), kAacFmtp).pass);
    }
    const std::string undescribable[] = {
        "mode=AAC-lbr;config=1408;sizelength=6;indexlength=2;indexdeltalength=2",
        "mode=AAC-hbr;config=1788;sizelength=13;indexlength=3;indexdeltalength=3", // sampling index 15
        "mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3",
    };
    for (const auto& fmtp : undescribable) {
        PatcherAAC other;
        const auto out = Patch(other, Rtp(1, Au({20}, 20)), fmtp);
        EXPECT_FALSE(out.pass) << fmtp;
        EXPECT_TRUE(out.inserted.empty()) << fmtp;
    }
    // Two units of 300 need 600 bytes and the packet has 400.
    EXPECT_TRUE(Patch(patcher, Rtp(2, Au({300, 300}, 400)), kAacFmtp).inserted.empty()) << "units beyond the packet";
    // 0x0100 announces 256 bits, or 32 bytes, of headers with two bytes left.
    EXPECT_TRUE(Patch(patcher, Rtp(2, {0x01, 0x00, 1, 2}), kAacFmtp).inserted.empty()) << "headers beyond the packet";
}

} // namespace
} // namespace ONVIF
