/*
 * Drives a stream over a caller's array and checks that no read, write or move goes beyond the
 * size it was given. Some tests take the stream from a factory and switch between its interfaces
 * with Get; others build it directly. The views share one position, so each call starts where the
 * one before it stopped, and the expected numbers depend on the order of the lines. The last test
 * turns to the pointer that holds these views.
 */
#include "zebbase/io/raw-in-memory-stream.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zebbase::io {
namespace {

TEST(RawInMemoryStream, StopsReadsAndSkipsAtTheEndOfTheBlock)
{
    const std::array<std::uint8_t, 3> block{1, 2, 3};
    const auto reader = RawInMemoryStream::CreateReader(block.data(), block.size());
    std::array<std::uint8_t, 4> buffer{};
    // A read past the end is cut short, not refused: 4 bytes asked of 3 give 3, and the last
    // buffer byte keeps its 0.
    EXPECT_EQ(reader->Read(buffer.data(), 4), 3u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{1, 2, 3, 0}));
    EXPECT_TRUE(reader.Get<ISyncStreamStatus>()->IsEof());

    auto* seek = reader.Get<IRandomAccessRawDataStream>();
    ASSERT_TRUE(seek->Seek(1));
    EXPECT_FALSE(reader.Get<ISyncStreamStatus>()->IsEof());
    EXPECT_EQ(reader->GetAvailable(), 2u);
    EXPECT_EQ(*reader->GetReadPointer(), 2);
    // Skip is clamped: from position 1 a step of 1000 stops at 3.
    reader->Skip(1000);
    EXPECT_EQ(seek->GetPosition(), 3u);
    EXPECT_EQ(reader->GetAvailable(), 0u);
    EXPECT_TRUE(reader.Get<ISyncStreamStatus>()->IsEof());
    EXPECT_EQ(reader->Read(buffer.data(), 1), 0u);

    ASSERT_TRUE(seek->Seek(0));
    reader->Skip(3);
    EXPECT_EQ(seek->GetPosition(), 3u);
}

TEST(RawInMemoryStream, RefusesToSeekOrMoveOutsideTheBlock)
{
    std::array<std::uint8_t, 3> block{};
    RawInMemoryStream stream(block.data(), block.size());
    // The position just behind the last byte is a legal target, so a block of 3 accepts 3 and
    // refuses 4.
    EXPECT_TRUE(stream.Seek(3));
    EXPECT_TRUE(stream.IsEof());
    EXPECT_FALSE(stream.Seek(4));
    EXPECT_EQ(stream.GetPosition(), 3u);

    ASSERT_TRUE(stream.Seek(1));
    EXPECT_FALSE(stream.Seek(4));
    EXPECT_EQ(stream.GetPosition(), 1u);
    EXPECT_TRUE(stream.IsEof()) << "a refused seek marks the stream at its end";

    // Going back 2 from position 1 is refused without moving, which is why the next step back by 1
    // still succeeds and reaches 0.
    EXPECT_FALSE(stream.Reverse(2));
    EXPECT_TRUE(stream.Reverse(1));
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_TRUE(stream.Forward(2));
    EXPECT_FALSE(stream.IsEof());
    // Forward differs from Reverse here: 2 steps from position 2 would reach 4, so it reports
    // failure but still moves to the end at 3.
    EXPECT_FALSE(stream.Forward(2));
    EXPECT_EQ(stream.GetPosition(), 3u);
}

TEST(RawInMemoryStream, WritesNoFurtherThanTheBlock)
{
    // The array is one byte longer than the size given to the stream, so a write too far would
    // show in the fourth byte.
    std::array<std::uint8_t, 4> block{};
    const auto stream = RawInMemoryStream::CreateReaderWriter(block.data(), 3);
    auto* writer = stream.Get<IWritableRawDataStream>();
    const std::array<std::uint8_t, 2> bytes{7, 8};
    EXPECT_EQ(writer->Write(bytes.data(), 2), 2u);
    // Two of three bytes are used, so a request for 5 gets 1, and committing 5 below advances by
    // that 1 only.
    EXPECT_EQ(writer->Reserve(5), 1u);
    *writer->GetWritePointer() = 9;
    writer->Commit(5);
    EXPECT_EQ(stream.Get<IRandomAccessRawDataStream>()->GetPosition(), 3u);
    EXPECT_EQ(writer->Write(bytes.data(), 2), 0u);
    EXPECT_EQ(writer->Reserve(1), 0u);
    EXPECT_EQ(block, (std::array<std::uint8_t, 4>{7, 8, 9, 0}));

    ASSERT_TRUE(stream.Get<IRandomAccessRawDataStream>()->Seek(2));
    // One byte fits at position 2: the 7 replaces the 9 and the 8 is dropped.
    EXPECT_EQ(writer->Write(bytes.data(), 2), 1u);
    EXPECT_TRUE(stream.Get<ISyncStreamStatus>()->IsEof());
    EXPECT_EQ(block, (std::array<std::uint8_t, 4>{7, 8, 7, 0}));
}

TEST(RawInMemoryStream, PutsNoLimitOnWritingWhenTheSizeIsZero)
{
    std::vector<std::uint8_t> block(100);
    // With size 0 the caller must keep writes within the memory; 60 and 40 bytes fill these 100
    // exactly. Reserve and Read still find nothing available.
    RawInMemoryStream stream(block.data(), 0);
    const std::vector<std::uint8_t> bytes(100, 5);
    EXPECT_EQ(stream.Write(bytes.data(), 60), 60u);
    EXPECT_EQ(stream.Write(bytes.data(), 40), 40u);
    EXPECT_EQ(block, bytes);
    EXPECT_EQ(stream.Reserve(1), 0u);
    EXPECT_TRUE(stream.Seek(10));
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_FALSE(stream.IsInvalid());
    EXPECT_TRUE(RawInMemoryStream(nullptr, 0).IsInvalid());
}

TEST(MiPtr, SharesOwnershipAcrossItsViews)
{
    const std::array<std::uint8_t, 3> block{};
    auto reader = RawInMemoryStream::CreateReader(block.data(), block.size());
    const mi_ptr<IReadableRawDataStream, ISyncStreamStatus> fewer = reader;
    const std::shared_ptr<IRandomAccessRawDataStream> seek = reader;
    // The two copies must keep the stream alive once the pointer they came from is empty.
    reader.reset();
    EXPECT_FALSE(reader);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->GetAvailable(), 3u);
    EXPECT_TRUE(seek->Seek(3));
    EXPECT_TRUE(fewer.Get<ISyncStreamStatus>()->IsEof()) << "both views show one object";
}

} // namespace
} // namespace zebbase::io
