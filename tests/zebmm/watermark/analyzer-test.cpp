// How the analyzer chooses, drops and restarts its calculators, alone and through the dispatcher.

#include "watermark-fixtures.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"
#include "zebmm/rtp/rtp-packets.h"
#include "zebmm/watermark/stamping-entry-reader.h"
#include "zebmm/watermark/watermark-analyzer-zeb.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// An entry of that declared length, of which size bytes are there.
Bytes Entry(std::uint16_t tag, std::uint16_t hashId = 1, std::uint16_t signatureId = 0, std::uint16_t length = 36,
            std::size_t size = 0)
{
    // The four fields go out in network byte order, two bytes each. Whatever follows these 8 bytes
    // is zero filled by the resize.
    Bytes entry = {static_cast<std::uint8_t>(tag >> 8),         static_cast<std::uint8_t>(tag),
                   static_cast<std::uint8_t>(length >> 8),      static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(hashId >> 8),      static_cast<std::uint8_t>(hashId),
                   static_cast<std::uint8_t>(signatureId >> 8), static_cast<std::uint8_t>(signatureId)};
    // A size of 0 fills the entry to its declared length, but to no fewer than 16 bytes. Passing a
    // size makes the two disagree: length 40 with size 20 declares 20 bytes more than it delivers.
    entry.resize(size ? size : std::max<std::size_t>(length, 16), 0);
    return entry;
}

// Drives a bare analyzer without a dispatcher. Each Stamp is one packet with the next sequence
// number, and its entries lie back to back in the payload, so an entry with a wrong length affects
// how the ones behind it are found.
struct Analyzer {
    WatermarkAnalyzerZEB analyzer{0, {}, 0, nullptr};
    std::uint16_t seq = 0;

    void Stamp(std::initializer_list<Bytes> entries)
    {
        Bytes payload;
        for (const auto& entry : entries)
            payload.insert(payload.end(), entry.begin(), entry.end());
        const auto bytes = test::MakePacket({.seq = seq++, .payloadType = 97}, payload);
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        analyzer.ProcessRtpPacket(&packet, zebbase::Time::Now());
    }
    // Gives null when no calculator is stored under the key. The map keeps ownership, so the
    // pointer is good only until the analyzer drops or replaces that calculator.
    WatermarkCalculatorBase* At(int key) const
    {
        const auto found = analyzer.Calculators().find(key);
        return found == analyzer.Calculators().end() ? nullptr : found->second.get();
    }
};

TEST(WatermarkAnalyzer, ChoosesItsCalculatorsByTheAlgorithmsOfTheEntries)
{
    // Hash id 1 creates nothing on an empty analyzer and later leaves the existing chain
    // calculator alone. Id 4 replaces the one made for id 3, and id 9 removes it without a
    // successor. The legacy checksum lives under its own key, which is why exactly one calculator
    // is left at the end.
    Analyzer a;
    a.Stamp({Entry(tagHash, 1, 1)});
    EXPECT_TRUE(a.analyzer.Calculators().empty());
    a.Stamp({Entry(tagHash, 3, 1, 36)});
    const auto* sha1 = a.At(keyHashChain);
    ASSERT_NE(sha1, nullptr);
    a.Stamp({Entry(tagSignature, 3, 1)});
    a.Stamp({Entry(tagHash, 1, 1)});
    EXPECT_EQ(a.At(keyHashChain), sha1);
    a.Stamp({Entry(tagHash, 4, 1, 48)});
    EXPECT_NE(a.At(keyHashChain), sha1);
    a.Stamp({Entry(tagHash, 9, 1)});
    EXPECT_EQ(a.At(keyHashChain), nullptr);
    a.Stamp({Entry(tagLegacyChecksum, 0, 0, 16)});
    EXPECT_NE(a.At(keyLegacy), nullptr);
    EXPECT_EQ(a.analyzer.Calculators().size(), 1u);
    WatermarkInterval interval;
    EXPECT_FALSE(a.analyzer.GetWatermarkInterval(interval));
}

TEST(WatermarkAnalyzer, RestartsAtAMalformedStampingPacket)
{
    Analyzer a;
    a.Stamp({Entry(tagLegacyChecksum, 0, 0, 16), Entry(tagHash, 2, 1, 32)});
    EXPECT_EQ(a.analyzer.Calculators().size(), 2u);
    // The second entry has 16 bytes but declares 8. The well-formed legacy entry in front of it
    // does not save its calculator: the whole analyzer starts over.
    a.Stamp({Entry(tagLegacyChecksum, 0, 0, 16), Entry(tagHash, 2, 1, 8, 16)});
    EXPECT_TRUE(a.analyzer.Calculators().empty());
    a.Stamp({Entry(tagHash, 2, 1, 32), Entry(tagSignature, 2, 1, 40, 20)}); // runs past the payload
    EXPECT_TRUE(a.analyzer.Calculators().empty());
}

// A signature entry keeps no calculator alive: only the entries that a calculator compares do.
TEST(WatermarkAnalyzer, DropsACalculatorAfterElevenStampingPacketsWithoutItsEntry)
{
    Analyzer a;
    // Both calculators start here with no misses. The ten packets of the loop leave the chain at
    // ten misses, still alive, and the single packet after it is the eleventh.
    a.Stamp({Entry(tagLegacyChecksum, 0, 0, 16), Entry(tagHash, 3, 1)});
    // The legacy entry at i == 4 resets that calculator's count. Packets 5 to 9 then make five
    // misses, the signature packet after the loop makes six, and the last five bring it to eleven.
    for (int i = 0; i < 10; ++i)
        a.Stamp({i == 4 ? Entry(tagLegacyChecksum, 0, 0, 16) : Entry(0x105), Entry(tagSignature, 1, 1)});
    EXPECT_NE(a.At(keyLegacy), nullptr);
    EXPECT_NE(a.At(keyHashChain), nullptr);
    a.Stamp({Entry(tagSignature, 1, 1)});
    EXPECT_NE(a.At(keyLegacy), nullptr);
    EXPECT_EQ(a.At(keyHashChain), nullptr);
    for (int i = 0; i < 5; ++i)
        a.Stamp({Entry(0x105)});
    EXPECT_EQ(a.At(keyLegacy), nullptr);
}

struct Dispatched {
    std::vector<std::uint32_t> flags; // of each video frame
};

// Feeds the records through a dispatcher; between the records, the step may move the clock and add packets.
Dispatched Dispatch(DeencapsulatorDispatcher& dispatcher, const std::vector<test::Record>& records)
{
    Dispatched out;
    for (const auto& record : records) {
        RtpPacket packet;
        packet.Set(record.packet.data(), record.packet.size());
        // The record's flag stands in for the stream type that a session would know, so both
        // streams share one dispatcher in their recorded order.
        dispatcher.ProcessRtpPacket(&packet, record.stamping ? rmstWatermark : rmstH264);
        std::shared_ptr<EncodedFrame> frame;
        // The video side may not exist yet while only stamping packets have come, hence the null
        // test. Draining after each record keeps the flags in frame order.
        while (dispatcher.m_video && dispatcher.m_video->GetFrame(frame))
            out.flags.push_back(frame->prop & kPropWatermarkMask);
    }
    return out;
}

TEST(WatermarkDispatch, GivesVideoOfPayloadType96And97TheSameVerdicts)
{
    test::TempFolder folder;
    std::vector<std::vector<std::uint32_t>> flags;
    for (const char* type : {"96", "97"}) {
        MemoryFrameFactory factory;
        DeencapsulatorDispatcher dispatcher(&factory);
        flags.push_back(
            Dispatch(dispatcher, test::Stamp(folder, std::string("--legacy --video-pt ") + type).records).flags);
    }
    EXPECT_EQ(flags[0], flags[1]);
    // Two empty lists would compare equal above, and front and back need an element, so the test
    // stops here if no video came out.
    ASSERT_FALSE(flags[0].empty());
    // The first frame comes before anything has confirmed it, so it carries no verdict bits.
    EXPECT_EQ(flags[0].front(), 0u);
    EXPECT_EQ(flags[0].back(), kPropWatermarkHashValid); // the legacy checksum and the chain, without a certificate
}

void MoveClock(std::int64_t seconds)
{
    // The new time is built from the current one, so the jump is relative: 8 moves the clock 8
    // seconds on from now. Calibrate is static and takes no dispatcher, so code that reads this
    // clock sees the jump without being told.
    zebbase::Time::Calibrate(zebbase::Time::Now().ticks + seconds * zebbase::Time::TicksPerSecond, 90);
}

TEST(WatermarkDispatch, RestartsWhenTheStampingStopsAndResumesWithIt)
{
    test::TempFolder folder;
    const auto records = test::Stamp(folder, "--hash sha1 --frames 64").records;
    const auto six = test::StampingRecord(records, 6);
    // The cut falls exactly before stamping packet 6: that packet opens the second part, and no
    // record is lost or fed twice.
    const std::vector<test::Record> before(records.begin(), records.begin() + six);
    const std::vector<test::Record> after(records.begin() + six, records.end());
    for (const std::uint32_t interval : {0u, 2u}) {
        MemoryFrameFactory factory;
        DeencapsulatorDispatcher dispatcher(&factory);
        dispatcher.m_watermarkInterval = interval;
        EXPECT_EQ(Dispatch(dispatcher, before).flags.back(), kPropWatermarkHashValid) << interval;
        // Video goes on without stamping: 1001 packets after 10 s, or the signalled interval and 5 s.
        MoveClock(interval ? 8 : 11);
        std::vector<test::Record> silence;
        // Without a signalled interval the stamping must be missing for more than 10 s and more
        // than 1000 packets, so 11 s and 1002 packets pass both limits. With an interval of 2 the
        // limit is 2 + 5 = 7 s, which 8 s already exceeds. The marker ends a frame with each
        // packet, giving one flag per packet.
        for (std::uint16_t i = 0; i < (interval ? 2 : 1002); ++i)
            silence.push_back({false, test::MakePacket({.seq = static_cast<std::uint16_t>(5000 + i), .marker = true},
                                                       Bytes(40, 0x41))});
        const auto silent = Dispatch(dispatcher, silence).flags;
        EXPECT_EQ(silent.back(), 0u) << interval;
        // The first silent frame tells the two rules apart. With no interval the packet count is
        // still short, so the old verdict holds; with one, time alone decides and the verdict is
        // gone at once.
        EXPECT_EQ(silent.front(), interval ? 0u : kPropWatermarkHashValid) << interval;
        EXPECT_TRUE(dispatcher.m_watermark->GetAnalyzer()->Calculators().empty()) << interval;
        // The same dispatcher must build new calculators from the resumed stamping and reach a
        // valid verdict again.
        EXPECT_EQ(Dispatch(dispatcher, after).flags.back(), kPropWatermarkHashValid) << interval;
    }
}

// Video packets are judged at the stamping time of the last interval frame, long past when no frame comes; that must
// not move the stamping stream's own clock, or its later times would wrap back by 13 hours.
TEST(WatermarkDispatch, JudgesVideoWithoutMovingTheStampingClock)
{
    MemoryFrameFactory factory;
    DeencapsulatorDispatcher dispatcher(&factory);
    const auto stamping = test::MakePacket({.timestamp = 0x60000000, .payloadType = 97}, Bytes(16, 0));
    RtpPacket packet;
    packet.Set(stamping.data(), stamping.size());
    dispatcher.ProcessRtpPacket(&packet, rmstWatermark);
    // Read after the first stamping packet, which gives the clock its reference. Timestamp and
    // time form a pair that later conversions start from, so both halves are compared.
    const auto before = dispatcher.m_watermark->GetClockReference();
    const auto video = test::MakePacket({.seq = 1, .marker = true}, Bytes(40, 0x41));
    packet.Set(video.data(), video.size());
    for (int i = 0; i < 3; ++i)
        dispatcher.ProcessRtpPacket(&packet, rmstH264);
    const auto after = dispatcher.m_watermark->GetClockReference();
    EXPECT_EQ(after.timestamp, before.timestamp);
    EXPECT_EQ(after.time.ticks, before.time.ticks);
}

} // namespace
} // namespace zebmm::rtp
