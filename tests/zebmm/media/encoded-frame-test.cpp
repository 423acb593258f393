/*
 * Exercises frames handed out by an in-memory factory, from creation through appending and
 * overwriting bytes to comparing, reading back and printing them. Each test builds its own
 * MemoryFrameFactory, whose switches writeLimit and refuseFrames make failures happen on demand.
 * Payload goes in through Append and comes back through ReadFrameBytes or a reader made from the
 * frame's data.
 */
#include "zebbase/text/char-stream.h"
#include "zebmm/media/memory-frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zebmm {
namespace {

TEST(EncodedFrame, AppendGrowsTheLengthAndWriteAtKeepsIt)
{
    MemoryFrameFactory factory;
    const auto frame = factory.CreateFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->len, 0u);
    EXPECT_TRUE(frame->ts.IsUndefined());
    EXPECT_TRUE(frame->rxTime.IsUndefined());
    EXPECT_FALSE(frame->disc);

    const std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::uint8_t twenty[20] = {};
    EXPECT_TRUE(frame->Append(ten, sizeof ten));
    EXPECT_TRUE(frame->Append(twenty, sizeof twenty));
    const std::uint8_t head[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_TRUE(frame->WriteAt(0, head, sizeof head));
    EXPECT_EQ(frame->len, 30u);
    // Bytes 28 to 31 would be written while the frame holds 30, so a write that overlaps the end
    // is refused even though its start lies inside.
    EXPECT_FALSE(frame->WriteAt(28, head, sizeof head)) << "beyond what was appended";

    const auto bytes = ReadFrameBytes(*frame);
    ASSERT_EQ(bytes.size(), 30u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[4], 5);
}

TEST(EncodedFrame, ComparesFormatWithoutTimesNumbersOrProperties)
{
    MemoryFrameFactory factory;
    const auto a = factory.CreateFrame();
    const auto b = factory.CreateFrame();
    a->mst = b->mst = mstH264;
    a->type = b->type = eftI;
    a->seq = 1;
    b->seq = 2;
    b->ts = zebbase::Time(90, 0);
    b->prop = 0x20;
    EXPECT_TRUE(a->IsSameFormat(b));
    EXPECT_FALSE(a->IsSameStream(b));
    // Just disc has changed since the comparison that succeeded, so it alone makes the formats
    // differ.
    b->disc = true;
    EXPECT_FALSE(a->IsSameFormat(b));
    EXPECT_FALSE(a->IsSameFormat(nullptr));
}

TEST(EncodedFrame, FactoryRefusesFramesAndWritesOnCommand)
{
    MemoryFrameFactory factory;
    factory.writeLimit = 8;
    const auto frame = factory.CreateFrame();
    const std::uint8_t bytes[6] = {};
    EXPECT_TRUE(frame->Append(bytes, 6));
    // Six more bytes would make 12, over the limit of 8. The append is refused as a whole and
    // doesn't fill the two bytes left, hence a length of 6.
    EXPECT_FALSE(frame->Append(bytes, 6));
    EXPECT_EQ(frame->len, 6u);
    factory.refuseFrames = true;
    EXPECT_EQ(factory.CreateFrame(), nullptr);
}

TEST(EncodedFrameDeathTest, FrameReaderOnlyMovesForward)
{
    MemoryFrameFactory factory;
    const auto frame = factory.CreateFrame();
    const std::uint8_t bytes[100] = {};
    frame->Append(bytes, sizeof bytes);
    const auto reader = frame->data->CreateReadableStream();
    std::uint8_t out[40];
    EXPECT_EQ(reader->Read(out, 40), 40u);
    reader->Skip(10);
    const auto* position = reader.Get<zebbase::io::IRandomAccessRawDataStream>();
    EXPECT_EQ(position->GetPosition(), 50u);
    EXPECT_EQ(position->GetSize(), 100u);
    // From position 50 the skip goes far beyond the 100 bytes and has to end in the end-of-stream
    // state.
    reader->Skip(1000);
    EXPECT_TRUE(reader.Get<zebbase::io::ISyncStreamStatus>()->IsEof());
    // The statement runs in a child process, so the abort it expects doesn't end the test program.
    EXPECT_DEATH(reader.Get<zebbase::io::IRandomAccessRawDataStream>()->Seek(0), "Invalid operation");
}

TEST(EncodedFrame, LogLineNamesTheValues)
{
    MemoryFrameFactory factory;
    const auto frame = factory.CreateFrame();
    frame->mst = mstH265;
    frame->type = eftP;
    frame->seq = 7;
    zebbase::CharStream<char> text;
    text << *frame;
    EXPECT_NE(text.str().find("#7 mst=V/H.265 type=P"), std::string::npos) << text.str();
    zebbase::CharStream<char> unknown;
    unknown << static_cast<MediaSubType>(3);
    EXPECT_EQ(unknown.str(), "3");
}

} // namespace
} // namespace zebmm
