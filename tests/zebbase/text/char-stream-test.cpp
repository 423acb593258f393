/*
 * Drives a character stream that stores its text in a linked chain of fixed-size chunks. Most
 * tests write pieces and compare `str()`, and some then take the chain with `ReleaseChunks` to
 * look at how the text was cut. A released chain belongs to the caller, who frees it with
 * `FreeChunkList`, while the stream goes on empty. Both widths, `char` and `wchar_t`, are covered,
 * including text of one width written to a stream of the other.
 */
#include "zebbase/text/char-stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace zebbase {
namespace {

// Walks the chain and leaves it intact, so the caller still has to free it. It also checks on the
// way that the text of every chunk ends in a terminator, which `used` does not count.
std::vector<uint64_t> ChunkLengths(CharChunk<char>* chunk)
{
    std::vector<uint64_t> lengths;
    for (; chunk; chunk = chunk->next) {
        lengths.push_back(chunk->used);
        EXPECT_EQ(chunk->text[chunk->used], '\0');
    }
    return lengths;
}

TEST(CharStream, KeepsPiecesWholeInTheirChunks)
{
    static_assert(sizeof(CharChunk<char>) == 752);
    // A piece that fits behind the present text joins it, up to 735 characters and a terminator: 1
    // + 734 gives 735. Otherwise it starts a new chunk, as 700 then 100 do. A piece too long for
    // one chunk is cut at 734, so 2000 gives 734, 734 and 532. An empty stream still hands over
    // one chunk with nothing in it.
    const struct {
        std::vector<size_t> pieces;
        std::vector<uint64_t> chunks;
    } cases[] = {
        {{}, {0}},         {{3}, {3}},        {{700, 100}, {700, 100}}, {{2000}, {734, 734, 532}}, {{1000}, {734, 266}},
        {{1, 734}, {735}}, {{734, 1}, {735}}, {{734, 2}, {734, 2}},
    };
    for (const auto& c : cases) {
        CharStream<char> stream;
        std::string expected;
        char next = 'a';
        for (const size_t length : c.pieces) {
            const std::string piece(length, next++);
            stream.Write(piece.data(), piece.size());
            expected += piece;
        }
        EXPECT_EQ(stream.str(), expected);
        CharChunk<char>* chain = stream.ReleaseChunks();
        EXPECT_EQ(ChunkLengths(chain), c.chunks) << expected.size();
        std::string joined;
        for (const CharChunk<char>* chunk = chain; chunk; chunk = chunk->next)
            joined.append(chunk->text, chunk->used);
        EXPECT_EQ(joined, expected);
        CharStream<char>::FreeChunkList(chain);
        EXPECT_EQ(stream.str(), "");
    }
    CharStream<char> stream;
    stream << "abc";
    // 735 usable characters less the 3 written.
    EXPECT_EQ(stream.Free(), 732u);
}

TEST(CharStream, StartsANewChainAfterGivingOneAwayOrBeingMoved)
{
    CharStream<char> stream;
    stream << "first";
    CharChunk<char>* given = stream.ReleaseChunks();
    stream << "second";
    EXPECT_EQ(stream.str(), "second");
    EXPECT_STREQ(given->text, "first") << "the chain given away is left alone";
    CharStream<char>::FreeChunkList(given);

    CharStream<char> moved(std::move(stream));
    EXPECT_EQ(moved.str(), "second");
    // A stream that was moved from must accept text again, without touching what it gave away.
    stream << "third";
    EXPECT_EQ(stream.str(), "third");
    EXPECT_EQ(moved.str(), "second");
    moved = std::move(stream);
    EXPECT_EQ(moved.str(), "third");

    moved.Reset();
    moved << "x";
    EXPECT_EQ(moved.str(), "x");
    CharStream<char>::FreeChunkList(nullptr);
}

TEST(CharStream, WritesNumbersAndNullTexts)
{
    CharStream<char> stream;
    // The `uint8_t` must come out as the number 7, not as a character.
    stream << -42 << ' ' << 4294967295u << ' ' << uint64_t{18446744073709551615u} << ' ' << int64_t{INT64_MIN} << ' '
           << static_cast<const char*>(nullptr) << ' ' << std::string("s") << std::string_view("v") << ' ' << true
           << ' ' << 1.5 << ' ' << static_cast<uint8_t>(7);
    EXPECT_EQ(stream.str(), "-42 4294967295 18446744073709551615 -9223372036854775808 (nullptr) sv true 1.5 7");
}

TEST(CharStream, ConvertsTextOfTheOtherWidthAsAWhole)
{
    CharStream<char> narrow;
    // U+00E9 becomes the single byte E9. The expected literal is split after it because the
    // following `b` would otherwise be read as part of the hex escape.
    narrow << L"rtsp://cam/" << std::wstring(L"a\u00e9b") << static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(narrow.str(), "rtsp://cam/a\xe9"
                            "b(nullptr)");

    CharStream<wchar_t> wide;
    static_assert(sizeof(CharChunk<wchar_t>) == 16 + 736 * sizeof(wchar_t));
    wide << L"x=" << "caf\xe9" << 12 << std::string(800, 'y');
    const std::wstring text = wide.str();
    EXPECT_EQ(text.substr(0, 8), L"x=caf\u00e912");
    EXPECT_EQ(text.size(), 808u);
    CharChunk<wchar_t>* chain = wide.ReleaseChunks();
    // The first 8 characters stay alone, since 800 more do not fit behind them. The long piece
    // then begins a chunk of its own and is cut at 734.
    EXPECT_EQ(chain->used, 8u);
    EXPECT_EQ(chain->next->used, 734u) << "the converted piece is written at its real length";
    CharStream<wchar_t>::FreeChunkList(chain);
}

} // namespace
} // namespace zebbase
