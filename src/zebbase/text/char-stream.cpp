/*
 * Builds text in a linked list of fixed-size chunks. The output operators reduce their argument to
 * a pointer and a length for Write, which fills the current chunk and links a new one when a piece
 * does not fit; text of the other width is converted by WriteOther first. While a chunk is being
 * filled only m_free tells how full it is, and Close turns that into the used length and the final
 * zero before the chunk is left or handed over. A stream that was moved from or released has no
 * chunk until the next write or Reset.
 */
#include "zebbase/text/char-stream.h"

#include "zebbase/platform/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zebbase {

template <typename Char>
CharStream<Char>::CharStream()
{
    StartChain();
}

// The source is left without a chunk, which its destructor accepts and its next Write repairs.
template <typename Char>
CharStream<Char>::CharStream(CharStream&& other) noexcept
    : m_free(std::exchange(other.m_free, 0)),
      m_current(std::exchange(other.m_current, nullptr)),
      m_first(std::exchange(other.m_first, nullptr))
{}

template <typename Char>
CharStream<Char>& CharStream<Char>::operator=(CharStream&& other) noexcept
{
    // Assigning a stream to itself must do nothing, since the chain is freed before the other's is
    // taken.
    if (this != &other) {
        FreeChunkList(m_first);
        m_free = std::exchange(other.m_free, 0);
        m_current = std::exchange(other.m_current, nullptr);
        m_first = std::exchange(other.m_first, nullptr);
    }
    return *this;
}

template <typename Char>
CharStream<Char>::~CharStream()
{
    FreeChunkList(m_first);
}

template <typename Char>
void CharStream<Char>::StartChain()
{
    m_first = m_current = new Chunk{{}, 0, nullptr};
    m_free = Chunk::Capacity;
}

template <typename Char>
void CharStream<Char>::Close()
{
    // At most Capacity, so the zero fits into the one extra element of the text array.
    const size_t used = Chunk::Capacity - m_free;
    m_current->used = used;
    m_current->text[used] = Char{};
}

template <typename Char>
void CharStream<Char>::NextChunk()
{
    // Allocated before anything changes: if new throws, the current chunk is still open and the
    // chain intact.
    Chunk* next = new Chunk{{}, 0, nullptr};
    Close();
    m_current->next = next;
    m_current = next;
    m_free = Chunk::Capacity;
}

template <typename Char>
void CharStream<Char>::Write(const Char* text, size_t count)
{
    if (!m_first)
        StartChain();
    while (count > 0) {
        // A piece that does not fit moves to a new chunk whole and leaves the old tail unused.
        // Writing 1000 characters to an empty stream puts 734 into the first chunk; the other 266
        // do not fit the 1 left, so they open a second chunk, which then has 469 free.
        const size_t part = std::min(count, LongestWholePiece);
        if (m_free < part)
            NextChunk();
        std::copy_n(text, part, m_current->text + (Chunk::Capacity - m_free));
        m_free -= part;
        text += part;
        count -= part;
    }
}

template <>
void CharStream<char>::WriteOther(const void* text, size_t count)
{
    // The count is in wide characters, not bytes; the converted text may have another length, so
    // Write gets the new one.
    const std::string converted = platform::WideToAnsi({static_cast<const wchar_t*>(text), count});
    Write(converted.data(), converted.size());
}

template <>
void CharStream<wchar_t>::WriteOther(const void* text, size_t count)
{
    const std::wstring converted = platform::AnsiToWide({static_cast<const char*>(text), count});
    Write(converted.data(), converted.size());
}

template <typename Char>
typename CharStream<Char>::Chunk* CharStream<Char>::ReleaseChunks()
{
    // A stream without a chain still hands over one empty, closed chunk, so the caller never gets
    // null.
    if (!m_first)
        StartChain();
    Close();
    m_current = nullptr;
    m_free = 0;
    return std::exchange(m_first, nullptr);
}

template <typename Char>
void CharStream<Char>::FreeChunkList(Chunk* chunk)
{
    // The next pointer is read before the chunk that holds it is deleted.
    while (chunk)
        delete std::exchange(chunk, chunk->next);
}

template <typename Char>
void CharStream<Char>::Reset()
{
    // The member is cleared first, so if StartChain throws, the destructor does not free the old
    // chunks again.
    FreeChunkList(std::exchange(m_first, nullptr));
    StartChain();
}

template <typename Char>
std::basic_string<Char> CharStream<Char>::str() const
{
    std::basic_string<Char> text;
    for (const Chunk* chunk = m_first; chunk; chunk = chunk->next) {
        // The current chunk's used field is not up to date before Close, so its length comes from
        // m_free.
        const size_t used = chunk == m_current ? Chunk::Capacity - m_free : chunk->used;
        text.append(chunk->text, used);
    }
    return text;
}

// The member bodies are in this source file and the header declares these two instances extern, so
// another character type would not link.
template class CharStream<char>;
template class CharStream<wchar_t>;

namespace {
constexpr std::string_view NullText = "(nullptr)";
constexpr std::wstring_view NullWideText = L"(nullptr)";
} // namespace

CharStream<char>& operator<<(CharStream<char>& stream, const char* text)
{
    return stream << (text ? std::string_view(text) : NullText);
}

CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const wchar_t* text)
{
    return stream << (text ? std::wstring_view(text) : NullWideText);
}

CharStream<char>& operator<<(CharStream<char>& stream, char character)
{
    stream.Write(&character, 1);
    return stream;
}

CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, wchar_t character)
{
    stream.Write(&character, 1);
    return stream;
}

CharStream<char>& operator<<(CharStream<char>& stream, std::wstring_view text)
{
    stream.WriteOther(text.data(), text.size());
    return stream;
}

CharStream<char>& operator<<(CharStream<char>& stream, const wchar_t* text)
{
    // Tested here because a string view must not be built from a null pointer.
    if (!text)
        return stream << NullText;
    return stream << std::wstring_view(text);
}

CharStream<char>& operator<<(CharStream<char>& stream, const std::wstring& text)
{
    return stream << std::wstring_view(text);
}

CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, std::string_view text)
{
    stream.WriteOther(text.data(), text.size());
    return stream;
}

CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const char* text)
{
    if (!text)
        return stream << NullWideText;
    return stream << std::string_view(text);
}

CharStream<wchar_t>& operator<<(CharStream<wchar_t>& stream, const std::string& text)
{
    return stream << std::string_view(text);
}

CharStream<char>& operator<<(CharStream<char>& stream, bool value)
{
    return stream << (value ? "true" : "false");
}

CharStream<char>& operator<<(CharStream<char>& stream, double value)
{
    // The shortest form of a double takes at most 24 characters. to_chars adds no zero, so the
    // length comes from the end pointer.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    stream.Write(text, static_cast<size_t>(end - text));
    return stream;
}

} // namespace zebbase
