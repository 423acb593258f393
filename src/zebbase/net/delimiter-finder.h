// Finds a fixed delimiter, such as the CR LF of a line end, in a byte stream that arrives in pieces. A delimiter split
// between two pieces is found in the second at the right place. One thread at a time uses an object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zebbase {

class DelimiterFinder {
public:
    // The delimiter must not be empty.
    explicit DelimiterFinder(std::string_view delimiter);

    // Searches the bytes up to the first match and gives the offset just past it, counted from the start of bytes. The
    // bytes up to there count as read, and the next search goes on from there; without a match all of them count.
    std::optional<std::size_t> Find(std::string_view bytes);

    // Forgets the part of the delimiter that the bytes read so far end with.
    void Reset() { m_matched = 0; }

private:
    std::size_t Advance(std::size_t matched, char byte) const;

    std::string m_delimiter;
    std::size_t m_matched = 0;
};

} // namespace zebbase
