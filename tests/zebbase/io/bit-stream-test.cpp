/*
 * Checks a reader and a writer that handle single bits over a byte stream, most significant bit
 * first, along with the Exp-Golomb codes used in video headers. Errors are kept in a flag that
 * stays set, so a caller can make several calls and look once at the end. The writer holds its
 * latest byte back, and whoever owns the stream must write that byte out to finish.
 */
#include "zebbase/io/bit-reader.h"
#include "zebbase/io/bit-writer.h"
#include "zebbase/io/raw-in-memory-stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace zebbase::io {
namespace {

// Packs a text of '0' and '1' into bytes, padded with zeros.
std::vector<std::uint8_t> Bits(const std::string& text)
{
    // Rounds up to whole bytes: 9 characters need 2.
    std::vector<std::uint8_t> bytes((text.size() + 7) / 8);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '1')
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return bytes;
}

// A bit reader with the bytes it reads.
struct Source {
    explicit Source(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}
    // Must stay declared before reader: members are initialised in this order, and reader takes
    // the address of these bytes.
    std::vector<std::uint8_t> bytes;
    BitReader reader{RawInMemoryStream::CreateReader(bytes.data(), bytes.size())};
};

// The ue(v) code of value: as many zeros as value + 1 has bits after its first, then value + 1.
void WriteUE(BitWriter& writer, std::uint32_t value)
{
    // 64 bits wide, so that adding 1 to the largest 32-bit value does not wrap to 0. For 7 the
    // code is 8, binary 1000: three zeros, the one, then three more bits, giving 0001000.
    const auto code = std::uint64_t{value} + 1;
    const auto zeros = static_cast<unsigned>(std::bit_width(code) - 1);
    writer.WriteBits(0, zeros);
    writer.WriteBit(true);
    // The leading one is already out; these are the bits below it.
    writer.WriteBits(static_cast<std::uint32_t>(code), zeros);
}

TEST(BitReader, ReadsExpGolombCodes)
{
    // In 00100, two zeros announce two bits after the one: binary 100 is 4, less 1 gives 3. The
    // last two rows have 31 zeros, the longest run whose value fits in 32 bits.
    const struct {
        const char* bits;
        std::uint32_t value;
    } cases[] = {
        {"1", 0},
        {"010", 1},
        {"011", 2},
        {"00100", 3},
        {"0001000", 7},
        {"000000000000000000000000000000010000000000000000000000000000000", 0x7fffffffu},
        {"000000000000000000000000000000011111111111111111111111111111111", 0xfffffffeu},
    };
    for (const auto& [bits, value] : cases) {
        Source source(Bits(bits));
        auto& reader = source.reader;
        EXPECT_EQ(reader.ReadUE(), value) << bits;
        EXPECT_FALSE(reader.HasError()) << bits;
    }
}

TEST(BitReader, SetsTheErrorFlagForCodesThatDoNotFitOrEndEarly)
{
    for (const char* bits : {
             "0000000000000000000000000000000000000000", // 40 zeros
             "00000000000000000000000000000000111",      // 32 zeros
             "00000001",                                 // the suffix is missing
             "",
         }) {
        Source source(Bits(bits));
        auto& reader = source.reader;
        EXPECT_EQ(reader.ReadUE(), 0u) << bits;
        EXPECT_TRUE(reader.HasError()) << bits;
        EXPECT_EQ(reader.ReadBits(1), 0u) << "the flag sticks";
    }
}

TEST(BitReader, TakesBitsMostSignificantFirstAcrossBytes)
{
    // In bits this is 1111 1111 1111 0001: twelve ones, three zeros and a one, so the 17th bit is
    // past the end.
    Source source({0xff, 0xf1});
    auto& reader = source.reader;
    EXPECT_EQ(reader.ReadBits(0), 0u);
    EXPECT_EQ(reader.ReadBits(12), 0xfffu);
    EXPECT_EQ(reader.ReadBits(3), 0u);
    EXPECT_EQ(reader.ReadBits(1), 1u);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.ReadBits(1), 0u);
    EXPECT_TRUE(reader.HasError());

    Source partialSource({0xab});
    auto& partial = partialSource.reader;
    // The eight bits read are not shifted up to make room for the four that are absent.
    EXPECT_EQ(partial.ReadBits(12), 0xabu) << "the bits gathered before the end";
    EXPECT_TRUE(partial.HasError());

    Source wideSource({0x12, 0x34, 0x56, 0x78, 0x9a});
    auto& wide = wideSource.reader;
    EXPECT_EQ(wide.ReadBits(32), 0x12345678u);
    EXPECT_EQ(wide.ReadBits(33), 0u);
    EXPECT_TRUE(wide.HasError()) << "a count above 32 is refused";
}

TEST(BitWriter, HoldsTheLastByteForItsOwner)
{
    std::vector<std::uint8_t> block(4);
    const auto stream = RawInMemoryStream::CreateReaderWriter(block.data(), block.size());
    BitWriter writer(stream);
    EXPECT_EQ(writer.GetBitPosition(), BitWriter::kEmpty);
    writer.WriteBits(0xfff, 12);
    writer.WriteBits(0, 4);
    // Sixteen bits are written but one byte is in the stream; the second waits in the writer even
    // though it is complete.
    EXPECT_EQ(stream.Get<IRandomAccessRawDataStream>()->GetPosition(), 1u);
    EXPECT_EQ(block[0], 0xff);
    EXPECT_EQ(writer.GetCurrentByte(), 0xf0);
    EXPECT_EQ(writer.GetBitPosition(), BitWriter::kComplete);
    // The next bit needs a new byte, which pushes the held one out.
    writer.WriteBit(false);
    EXPECT_EQ(block[1], 0xf0);
    EXPECT_EQ(writer.GetCurrentByte(), 0x00) << "no bit of the byte before is left behind";
    EXPECT_FALSE(writer.HasError());

    writer.WriteBits(0, 33);
    EXPECT_TRUE(writer.HasError());
}

TEST(BitWriter, StopsWhenTheDestinationIsFull)
{
    std::vector<std::uint8_t> block(1);
    BitWriter writer(RawInMemoryStream::CreateReaderWriter(block.data(), block.size()));
    writer.WriteBits(0xa5c3, 16);
    EXPECT_FALSE(writer.HasError()) << "the second byte is still held";
    // The 17th bit forces the held byte out, and the one-byte block has no room for it.
    writer.WriteBit(true);
    EXPECT_TRUE(writer.HasError());
    EXPECT_EQ(block[0], 0xa5);
    EXPECT_EQ(writer.GetCurrentByte(), 0xc3);
}

TEST(BitStreams, CarryExpGolombCodesBothWays)
{
    std::mt19937 random(7);
    std::vector<std::uint32_t> values{0, 1, 2, 0x7ffffffe, 0x7fffffff, 0xfffffffe};
    // The random shift spreads the values over all code lengths; unshifted draws would nearly all
    // be long.
    for (int i = 0; i < 500; ++i)
        values.push_back(random() >> (random() % 32));
    // The longest code here takes 63 bits, so 8 bytes a value suffice, with one byte to spare.
    std::vector<std::uint8_t> block(values.size() * 8 + 1);
    const auto stream = RawInMemoryStream::CreateReaderWriter(block.data(), block.size());
    BitWriter writer(stream);
    for (const auto value : values)
        WriteUE(writer, value);
    // Seven zeros complete any byte that a code has begun, so no code bit is left in an unfinished
    // byte.
    writer.WriteBits(0, 7);
    const auto last = writer.GetCurrentByte();
    // Without this the held byte, which may carry the end of the last code, would never reach the
    // block.
    ASSERT_EQ(stream.Get<IWritableRawDataStream>()->Write(&last, 1), 1u);
    ASSERT_FALSE(writer.HasError());

    Source source(block);
    auto& reader = source.reader;
    for (const auto value : values)
        ASSERT_EQ(reader.ReadUE(), value);
    EXPECT_FALSE(reader.HasError());
}

// Bytes from a peer: every prefix of random data, read to its end, stays inside the block and ends with the flag.
TEST(BitStreams, StayInsideTruncatedAndRandomBytes)
{
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bytes(random() % 40);
        // About a quarter of the bytes are forced to zero, which makes long zero runs likelier in
        // the codes.
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(length));
            const auto stream = RawInMemoryStream::CreateReader(prefix.data(), prefix.size());
            BitReader reader(stream);
            std::size_t reads = 0;
            while (!reader.HasError()) {
                reader.ReadUE();
                // Counts run from 0 to 39, so those above 32, which the reader refuses, occur too.
                reader.ReadBits(random() % 40);
                // Each code read without error uses at least one bit, so at most 8 * length rounds
                // succeed and one more fails. An empty prefix allows a single round.
                ASSERT_LE(++reads, 8 * length + 1);
            }
            // A skip of up to 63 bytes may ask for more than is left; the position must still not
            // pass the end.
            stream->Skip(random() % 64);
            EXPECT_LE(stream.Get<IRandomAccessRawDataStream>()->GetPosition(), length);
        }
    }
}

} // namespace
} // namespace zebbase::io
