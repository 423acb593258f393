/*
 * Tests what the de-encapsulators have in common, on formats simple enough to check by eye, and
 * then the dispatcher that picks one by media sub type. Packets go in with chosen sequence
 * numbers, timestamps, markers and verdicts, and the frames are checked for bytes, time stamp and
 * the disc flag. A gap in the sequence numbers breaks the frame that comes next, so the numbers
 * passed by hand are part of each test. The last test loses every packet of a frame in turn and
 * checks that rule for four kinds of payload.
 */
#include "rtp-packets.h"
#include "zebmm/rtp/deencapsulator-aac.h"
#include "zebmm/rtp/deencapsulator-copy.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <gtest/gtest.h>

#include <functional>

namespace zebmm::rtp {
namespace {

using test::Bytes;
using test::Feeder;

TEST(DeencapsulatorCopy, MakesOneFrameOfEachPayloadStampedWithItsTimestamp)
{
    MemoryFrameFactory factory;
    DeencapsulatorCopyPacket copy(mstPCMA, &factory);
    // Ties RTP timestamp 100 to the time 1000. A packet stamped 280 is 180 later and so gets 1180.
    copy.SetClockReference(zebbase::Time(1000, 0), 100, 100);
    Feeder feeder(copy);
    feeder.Feed(Bytes(160, 0xD5), false, 100);
    feeder.Feed(Bytes(160, 0xD5), false, 280);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, Bytes(160, 0xD5));
    EXPECT_EQ(frames[0].record->type, eftAudio);
    EXPECT_EQ(frames[0].record->mst, mstPCMA);
    EXPECT_EQ(frames[0].record->ts.ticks, 1000);
    EXPECT_EQ(frames[1].record->ts.ticks, 1180);
    EXPECT_EQ(frames[1].record->seq, 1u);
    EXPECT_EQ(frames[1].record->rxTime.ticks, 12345);
}

TEST(DeencapsulatorCopy, LeavesPaddingOutAndMarksTheFrameAfterALossBroken)
{
    MemoryFrameFactory factory;
    DeencapsulatorCopyPacket copy(mstPCMU, &factory);
    Feeder feeder(copy);
    feeder.FeedPacket(test::MakePacket({.seq = 1, .padding = 3}, {1, 2}));
    // Number 2 is missing. The payload of this packet is whole, but its frame is still marked,
    // since something before it was lost.
    feeder.FeedPacket(test::MakePacket({.seq = 3}, {3}));
    feeder.FeedPacket(test::MakePacket({.seq = 4}, {4}));
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, (Bytes{1, 2}));
    EXPECT_TRUE(frames[1].record->disc);
    EXPECT_FALSE(frames[2].record->disc);
    EXPECT_EQ(frames[2].bytes, Bytes{4});
}

TEST(DeencapsulatorUncompressedAudio, PutsItsHeaderBeforeThePayload)
{
    MemoryFrameFactory factory;
    DeencapsulatorUncompressedAudio audio(&factory);
    Feeder feeder(audio);
    feeder.Feed(Bytes(640, 1), false);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // 8 header bytes in front of the 640 bytes of the payload.
    ASSERT_EQ(frames[0].bytes.size(), 648u);
    EXPECT_EQ(Bytes(frames[0].bytes.begin(), frames[0].bytes.begin() + 8),
              (Bytes{0x00, 0x00, 0x3E, 0x80, 0x02, 0x01, 0x40, 0x00}));
}

TEST(DeencapsulatorConcat, CollectsWholePacketsUpToTheMarker)
{
    MemoryFrameFactory factory;
    DeencapsulatorConcatPacket concat(mstZEB, &factory);
    concat.m_frameType = eftMeta;
    // With this set the frame holds the packets including their 12-byte RTP headers, each behind a
    // 4-byte length, low byte first.
    concat.m_wholePacket = true;
    concat.SetClockReference(zebbase::Time(0, 0), 10, 100);
    Feeder feeder(concat);
    feeder.Feed(Bytes(88, 1), false, 10);
    feeder.Feed(Bytes(188, 2), false, 20);
    feeder.Feed(Bytes(48, 3), true, 30);
    auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The three packets take 100, 200 and 60 bytes with their RTP headers, and 12 bytes of lengths
    // bring the sum to 372.
    EXPECT_EQ(frames[0].bytes.size(), 372u);
    EXPECT_EQ(Bytes(frames[0].bytes.begin(), frames[0].bytes.begin() + 4), (Bytes{100, 0, 0, 0}));
    // The reference ties timestamp 10 to time 0. The later packets, stamped 20 and 30, do not move
    // it.
    EXPECT_EQ(frames[0].record->ts.ticks, 0) << "from the first packet";
    EXPECT_EQ(frames[0].record->type, eftMeta);

    // A sender that never sets the marker: the frame is dropped at its bound, and the next frame arrives.
    for (int i = 0; i < 16 * 1024 + 10; ++i)
        feeder.Feed(Bytes(1020, 4), false);
    // This marker ends the overlong frame, so that the packet after it begins a new one.
    feeder.Feed(Bytes(10, 5), true);
    feeder.Feed(Bytes(10, 6), true);
    frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].record->disc);
    EXPECT_LE(frames[0].record->len, DeencapsulatorBase::kMaxFrameSize);
    EXPECT_FALSE(frames[1].record->disc);
    // 10 bytes of payload, 12 of RTP header and 4 of length.
    EXPECT_EQ(frames[1].bytes.size(), 26u);
}

TEST(DeencapsulatorBase, MergesTheVerdictsOfAFramesPackets)
{
    using W = Watermark;
    // One NotValid packet decides for the whole frame, in either order. The other flags need the
    // same verdict on both packets: Valid next to HashValid gives none of them.
    const struct {
        W first, second;
        std::uint32_t prop;
    } cases[] = {
        {W::Valid, W::Valid, 0x20},          {W::Valid, W::HashValid, 0},
        {W::Valid, W::NotValid, 0x10},       {W::NotValid, W::Valid, 0x10},
        {W::NotSet, W::NotSet, 0},           {W::SignedHashValid, W::SignedHashValid, 0x200},
        {W::HashValid, W::HashValid, 0x100},
    };
    for (const auto& c : cases) {
        MemoryFrameFactory factory;
        DeencapsulatorConcatPacket concat(mstZEB, &factory);
        const auto a = test::MakePacket({.seq = 1}, {1});
        const auto b = test::MakePacket({.seq = 2, .marker = true}, {2});
        // The packets are handed over without a Feeder because the verdict is an argument of
        // ProcessRtpPacket and has to differ between the two.
        RtpPacket packet;
        packet.Set(a.data(), a.size());
        concat.ProcessRtpPacket(&packet, c.first);
        packet.Set(b.data(), b.size());
        concat.ProcessRtpPacket(&packet, c.second);
        std::shared_ptr<EncodedFrame> frame;
        ASSERT_TRUE(concat.GetFrame(frame));
        EXPECT_EQ(frame->prop, c.prop) << static_cast<int>(c.first) << " " << static_cast<int>(c.second);
    }
}

TEST(DeencapsulatorBase, GapResetsTheClockAndSequenceWrapIsNoGap)
{
    MemoryFrameFactory factory;
    DeencapsulatorCopyPacket copy(mstPCMA, &factory);
    // Right after this call isSet is still false, although the setting counts: timestamp 180 gives
    // 180 ticks below.
    copy.SetClockReference(zebbase::Time(0, 0), 0, 100);
    EXPECT_EQ(copy.GetClockReference().speedPercent, 100);
    EXPECT_FALSE(copy.GetClockReference().isSet);
    Feeder feeder(copy);
    feeder.FeedPacket(test::MakePacket({.seq = 65535, .timestamp = 90}, {1}));
    // 0 follows 65535 in 16 bits, so nothing is missing here. The jump from 0 to 2 further down is
    // a real gap.
    feeder.FeedPacket(test::MakePacket({.seq = 0, .timestamp = 180}, {1}));
    auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[1].record->disc);
    EXPECT_EQ(frames[1].record->ts.ticks, 180);

    feeder.FeedPacket(test::MakePacket({.seq = 2, .timestamp = 360}, {1}));
    frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].record->disc);
    // After the gap the old reference would still give 360 for timestamp 360, so any other value
    // shows that it was given up.
    EXPECT_NE(frames[0].record->ts.ticks, 360) << "anchored on the current time again";
    std::shared_ptr<EncodedFrame> none;
    // Starts at 7 so that the check sees the failed call write 0 into it.
    std::uint32_t timestamp = 7;
    EXPECT_FALSE(copy.GetFrame(none, timestamp));
    EXPECT_EQ(timestamp, 0u);
}

TEST(DeencapsulatorBase, NoFrameFromTheFactoryDropsThePacketAndBreaksTheNext)
{
    MemoryFrameFactory factory;
    DeencapsulatorCopyPacket copy(mstPCMA, &factory);
    Feeder feeder(copy);
    factory.refuseFrames = true;
    feeder.Feed({1}, false);
    factory.refuseFrames = false;
    // The sequence numbers have no gap here. The frame is marked only because the packet before it
    // found no place.
    feeder.Feed({2}, false);
    const auto frames = feeder.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].record->disc);
    EXPECT_EQ(frames[0].bytes, Bytes{2});
}

// A dispatcher with its factory, which is declared first so that it outlives the dispatcher using
// it. The caller chooses the sequence numbers, and the marker is set by default, so one packet
// makes a frame for the formats that wait for it.
struct Dispatched {
    MemoryFrameFactory factory;
    DeencapsulatorDispatcher dispatcher{&factory};

    bool Send(std::uint32_t subType, const Bytes& payload, std::uint16_t seq, bool marker = true)
    {
        const auto bytes = test::MakePacket({.seq = seq, .marker = marker}, payload);
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        return dispatcher.ProcessRtpPacket(&packet, subType);
    }
};

TEST(DeencapsulatorDispatcher, MakesADeencapsulatorForEachSubTypeAndKind)
{
    const struct {
        std::uint32_t subType;
        std::uint32_t mst;
    } cases[] = {
        {rmstH263, mstH263},    {rmstH264, mstH264},    {rmstMpeg4, mstMPEG4},
        {rmstMpeg2, mstMPEG2},  {rmstJpeg, mstJPEG},    {rmstH265, mstH265},
        {rmstPcma, mstPCMA},    {rmstPcmu, mstPCMU},    {rmstAac, mstAudioMPEG4},
        {rmstG726_16, mstG726}, {rmstG726_40, mstG726}, {rmstUncompressedAudio, mstUncompressedAudio},
    };
    for (const auto& c : cases) {
        Dispatched d;
        // Two bytes are no valid payload for some of these formats. The result is ignored, since
        // the de-encapsulator is made before its payload is judged.
        d.Send(c.subType, {0x01, 0x02}, 1);
        // The mask tells which of the two slots the sub type belongs to; video and audio are kept
        // side by side.
        const auto& slot = (c.subType & kVideoMask) ? d.dispatcher.m_video : d.dispatcher.m_audio;
        ASSERT_TRUE(slot) << c.subType;
        EXPECT_EQ(slot->GetMediaSubType(), c.mst) << c.subType;
    }
}

TEST(DeencapsulatorDispatcher, ReplacesOnChangeAppliesClocksAndResets)
{
    Dispatched d;
    // Set before the first packet, so the setting has to wait in the dispatcher until there is an
    // audio de-encapsulator to give it to.
    d.dispatcher.m_audioClock = {zebbase::Time(500, 0), 0, 100, true};
    EXPECT_TRUE(d.Send(rmstPcma, {1}, 1));
    std::shared_ptr<EncodedFrame> frame;
    ASSERT_TRUE(d.dispatcher.m_audio->GetFrame(frame));
    EXPECT_EQ(frame->ts.ticks, 500);

    d.Send(rmstPcma, {1}, 2);
    // The frame of packet 2 has not been fetched yet. The change of format replaces the
    // de-encapsulator and its queue, leaving just the frame of packet 3.
    d.Send(rmstG726_32, {1}, 3);
    EXPECT_EQ(d.dispatcher.m_audio->QueuedFrames(), 1u) << "the old one went with its frames";

    test::LogCapture log;
    // This sub type is refused without a message while 0 gets one, so the empty log has to be
    // checked between the two calls.
    EXPECT_FALSE(d.Send(0x3000000, {1}, 4));
    EXPECT_EQ(log.Total(), 0u);
    EXPECT_FALSE(d.Send(0, {1}, 5));
    EXPECT_TRUE(log.Has("No deencapsulator found for unknown media sub type 0"));
    d.Send(rmstH264, {0x65, 0x88}, 7);
    ASSERT_TRUE(d.dispatcher.m_startPacket);
    EXPECT_EQ(*d.dispatcher.m_startPacket, (Bytes{0x65, 0x88}));
    d.Send(rmstH264, {0x41, 0x9A}, 8);
    EXPECT_EQ(*d.dispatcher.m_startPacket, (Bytes{0x65, 0x88})) << "only the first";
    // The H.264 de-encapsulator is removed even though nothing takes its place; the old format
    // does not go on receiving.
    EXPECT_FALSE(d.Send(2, {1}, 9)) << "no video de-encapsulator of that sub type";
    EXPECT_FALSE(d.dispatcher.m_video);

    d.Send(rmstMetadata, {1}, 9);
    // Video, audio and the start packet are gone afterwards, but the metadata de-encapsulator
    // stays and only its queue is emptied. That is why its pointer can still be used below.
    d.dispatcher.Reset();
    EXPECT_FALSE(d.dispatcher.m_video);
    EXPECT_FALSE(d.dispatcher.m_audio);
    EXPECT_FALSE(d.dispatcher.m_startPacket);
    EXPECT_EQ(d.dispatcher.m_metadata->QueuedFrames(), 0u);
    EXPECT_FALSE(d.dispatcher.m_audioClock.isSet);
    d.Send(rmstPcma, {1}, 1);
    ASSERT_TRUE(d.dispatcher.m_audio->GetFrame(frame));
    EXPECT_NE(frame->ts.ticks, 500) << "the setting is no longer applied";
}

TEST(DeencapsulatorDispatcher, UnfetchedMetadataKeepsItsNewestFrames)
{
    Dispatched d;
    // Nothing fetches a frame in between, so the queue would grow to 100 without a limit.
    for (std::uint16_t seq = 0; seq < 100; ++seq)
        d.Send(rmstPicInfo, {static_cast<std::uint8_t>(seq)}, seq);
    EXPECT_EQ(d.dispatcher.m_picInfo->QueuedFrames(), DeencapsulatorDispatcher::kUnfetchedQueueLimit);
}

// The audio and metadata de-encapsulators (the video ones are shown on real streams): whichever packet of a frame is
// lost, the next frame that comes is marked broken.
TEST(Deencapsulators, LosingAnyPacketOfAFrameBreaksTheNextFrameThatComes)
{
    using Packets = std::vector<std::pair<Bytes, bool>>; // payload and marker, for one frame
    // The header names a unit of 600 bytes whichever part of it the packet brings, as in a
    // fragmented unit.
    const auto aacUnit = [](std::size_t bytes) {
        Bytes payload = {0, 16, static_cast<std::uint8_t>(600 >> 5), static_cast<std::uint8_t>(600 << 3)};
        payload.resize(payload.size() + bytes, 0x21);
        return payload;
    };
    // Each entry has a function that makes the de-encapsulator, because every lost position needs
    // a new one with no history.
    const struct {
        const char* name;
        std::function<std::unique_ptr<DeencapsulatorBase>(IEncodedFrameFactory*)> make;
        Packets frame;
    } cases[] = {
        {"G.711",
         [](IEncodedFrameFactory* f) { return std::make_unique<DeencapsulatorCopyPacket>(mstPCMU, f); },
         {{Bytes(160, 1), false}}},
        {"linear PCM",
         [](IEncodedFrameFactory* f) { return std::make_unique<DeencapsulatorUncompressedAudio>(f); },
         {{Bytes(640, 2), false}}},
        {"metadata",
         [](IEncodedFrameFactory* f) {
             auto concat = std::make_unique<DeencapsulatorConcatPacket>(mstZEB, f);
             concat->m_wholePacket = true;
             return concat;
         },
         {{Bytes(100, 3), false}, {Bytes(100, 4), false}, {Bytes(50, 5), true}}},
        {"AAC fragments",
         [](IEncodedFrameFactory* f) { return std::make_unique<DeencapsulatorAAC>(f); },
         {{aacUnit(250), false}, {aacUnit(250), false}, {aacUnit(100), true}}},
    };
    for (const auto& c : cases) {
        for (std::size_t lost = 0; lost < c.frame.size(); ++lost) {
            MemoryFrameFactory factory;
            const auto d = c.make(&factory);
            Feeder feeder(*d);
            for (const auto& [payload, marker] : c.frame)
                feeder.Feed(payload, marker);
            // The undamaged frame comes first: it shows that the packets are right and gives the
            // sequence numbers a start from which a gap can be seen.
            ASSERT_EQ(feeder.TakeFrames().size(), 1u) << c.name;
            // The lost packet takes up its number without being sent. When it is the last of the
            // frame, the marker goes with it, and the gap shows only when the next frame begins.
            for (std::size_t i = 0; i < c.frame.size(); ++i) {
                if (i == lost)
                    feeder.SkipSequenceNumber();
                else
                    feeder.Feed(c.frame[i].first, c.frame[i].second);
            }
            // Two good frames follow because the first may be the broken one; the second must then
            // be intact again.
            for (int again = 0; again < 2; ++again) {
                for (const auto& [payload, marker] : c.frame)
                    feeder.Feed(payload, marker);
            }
            const auto frames = feeder.TakeFrames();
            ASSERT_FALSE(frames.empty()) << c.name << " lost " << lost;
            // The number of frames depends on which packet was lost, so only the first and the
            // last are checked.
            EXPECT_TRUE(frames.front().record->disc) << c.name << " lost " << lost;
            EXPECT_FALSE(frames.back().record->disc) << c.name << " lost " << lost;
        }
    }
}

} // namespace
} // namespace zebmm::rtp
