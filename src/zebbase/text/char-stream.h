// The system's text builder: text goes into a chain of fixed chunks that grows without moving what was written, and
// the whole chain can be handed over to another owner (a log record, a socket write) without copying. A stream
// belongs to one thread at a time; nothing is locked.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebbase {

// A chunk is allocated whole; its used length is valid once writing has moved on or the chain has been handed over,
// and a zero character then follows the text.
template <typename Char>
struct CharChunk {
    static constexpr size_t Capacity = 735;

    Char text[Capacity + 1];
    uint64_t used;
    CharChunk* next;
};

template <typename Char>
class CharStream {
public:
    using Chunk = CharChunk<Char>;
    // A piece up to this length is never divided between two chunks.
    static constexpr size_t LongestWholePiece = Chunk::Capacity - 1;

    CharStream();
    CharStream(CharStream&& other) noexcept;
    CharStream& operator=(CharStream&& other) noexcept;
    CharStream(const CharStream&) = delete;
    CharStream& operator=(const CharStream&) = delete;
    ~CharStream();

    void Write(const Char* text, size_t count);
    // Text of the other width, converted with the ANSI code page as a whole.
    void WriteOther(const void* text, size_t count);

    // Closes the current chunk and gives the chain away; the next write starts a new chain.
    Chunk* ReleaseChunks();
    static void FreeChunkList(Chunk* chunk);
    void Reset();

    std::basic_string<Char> str() const;

    // Room left in the current chunk.
    size_t Free() const { return m_free; }
    const Chunk* FirstChunk() const { return m_first; }

private:
    void StartChain();
    void NextChunk();
    void Close();

    size_t m_free = 0;
    Chunk* m_current = nullptr;
    Chunk* m_first = nullptr;
};

using NarrowStream = CharStream<char>;

template <typename Char>
CharStream<Char>& operator<<(CharStream<Char>& stream, std::basic_string_view<Char> text)
{
    stream.Write(text.data(), text.size());
    return stream;
}

template <typename Char>
CharStream<Char>& operator<<(CharStream<Char>& stream, const std::basic_string<Char>& text)
{
    stream.Write(text.data(), text.size());
    return stream;
}

CharStream<char>& operator<<(CharStream<char>& stream, const char* text);
CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const wchar_t* text);
CharStream<char>& operator<<(CharStream<char>& stream, char character);
CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, wchar_t character);

// Text of the other width goes through the ANSI code page.
CharStream<char>& operator<<(CharStream<char>& stream, const wchar_t* text);
CharStream<char>& operator<<(CharStream<char>& stream, std::wstring_view text);
CharStream<char>& operator<<(CharStream<char>& stream, const std::wstring& text);
CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const char* text);
CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, std::string_view text);
CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const std::string& text);

// Integers in decimal, signed ones with a minus sign.
template <typename Char, typename Integer>
requires std::integral<Integer> &&
    (!std::same_as<Integer, bool>)&&(!std::same_as<Integer, char>)&&(!std::same_as<Integer, wchar_t>)CharStream<Char>&
    operator<<(CharStream<Char>& stream, Integer value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Char text[24];
    for (char* digit = digits; digit != end; ++digit)
        text[digit - digits] = static_cast<Char>(*digit);
    stream.Write(text, static_cast<size_t>(end - digits));
    return stream;
}

CharStream<char>& operator<<(CharStream<char>& stream, bool value);
// The shortest text that reads back as the same value.
CharStream<char>& operator<<(CharStream<char>& stream, double value);

template <>
void CharStream<char>::WriteOther(const void* text, size_t count);
template <>
void CharStream<wchar_t>::WriteOther(const void* text, size_t count);
extern template class CharStream<char>;
extern template class CharStream<wchar_t>;

} // namespace zebbase
