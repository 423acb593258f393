// Reads the fields of an HTTP or RTSP message header (RFC 7230 3.2, RFC 2326 12). Plain functions over the header's
// text, which holds the start line, the field lines and the closing empty line, each ended by CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zebbase {

// ASCII letters lower-cased, for names and words that compare without case.
std::string Lowered(std::string_view text);

// Whether the two texts are the same but for the case of ASCII letters. Unlike the C functions it ignores the locale,
// which the host may have changed.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Without the spaces and tabs, the optional white space around a field value. The result lies within the text.
std::string_view TrimBlanks(std::string_view text);

// Calls visit(name, value) for each field line after the start line, in order: the name up to the first ':' as it
// stands, the value trimmed of blanks. A line without ':' is skipped.
template <typename Visit>
void ForEachField(std::string_view header, Visit&& visit);

// The value of the first field whose name, compared as written, is name; nothing when no line starts with it. The
// header is lower-cased for fields whose names are matched without case.
std::optional<std::string_view> FirstField(std::string_view header, std::string_view name);

// The whole text as a number in the base, 10 or 16: digits only, at least one, within 64 bits.
std::optional<std::uint64_t> ParseUnsigned(std::string_view digits, int base);

// The leading decimal digits as a number, 0 when there are none or they exceed 32 bits: the reading of a status code.
std::uint32_t LeadingNumber(std::string_view text);

// The line that starts at begin, without its CR LF, and the position after the CR LF (or the end of text).
struct Line {
    std::string_view text;
    std::size_t next;
};
Line LineAt(std::string_view text, std::size_t begin);

template <typename Visit>
void ForEachField(std::string_view header, Visit&& visit)
{
    for (auto line = LineAt(header, LineAt(header, 0).next); !line.text.empty(); line = LineAt(header, line.next)) {
        const auto colon = line.text.find(':');
        if (colon != std::string_view::npos)
            visit(line.text.substr(0, colon), TrimBlanks(line.text.substr(colon + 1)));
    }
}

} // namespace zebbase
