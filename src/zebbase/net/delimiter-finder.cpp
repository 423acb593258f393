#include "zebbase/net/delimiter-finder.h"

namespace zebbase {

DelimiterFinder::DelimiterFinder(std::string_view delimiter) : m_delimiter(delimiter) {}

std::optional<std::size_t> DelimiterFinder::Find(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        m_matched = Advance(m_matched, bytes[i]);
        if (m_matched == m_delimiter.size()) {
            m_matched = 0;
            return i + 1;
        }
    }
    return std::nullopt;
}

// The longest start of the delimiter that the matched part followed by byte ends with. Delimiters are a few bytes long,
// so trying each shorter start is cheaper than keeping a table.
std::size_t DelimiterFinder::Advance(std::size_t matched, char byte) const
{
    if (m_delimiter[matched] == byte)
        return matched + 1;
    const std::string_view delimiter = m_delimiter;
    for (std::size_t length = matched; length > 0; --length) {
        // Does delimiter[0, length) equal the last length - 1 matched bytes followed by byte?
        if (delimiter[length - 1] == byte &&
            delimiter.substr(0, length - 1) == delimiter.substr(matched - (length - 1), length - 1))
            return length;
    }
    return 0;
}

} // namespace zebbase
