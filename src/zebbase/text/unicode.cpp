/*
 * Converts text one code point at a time. Utf8ToWide takes values off the front of a shrinking
 * view with DecodeUtf8 and writes one or two UTF-16 units for each; WideToUtf8 joins surrogate
 * pairs and hands the value to AppendUtf8. Bad input ends the two differently: the first returns
 * an empty string, the second throws.
 */
#include "zebbase/text/unicode.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zebbase {

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// RFC 3629 section 4: one scalar value from the start of the text, which advances past it; nothing for an ill-formed
// sequence (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
std::optional<char32_t> DecodeUtf8(std::string_view& text)
{
    // The text must not be empty; the loop in Utf8ToWide sees to that.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length;
    char32_t value;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t lowest;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        // A continuation byte or 0xF8 and above cannot start a sequence.
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte))
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    text.remove_prefix(length);
    return value;
}

// Does not check the value; WideToUtf8 rejects surrogates and values above 0x10FFFF before
// calling. 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::wstring Utf8ToWide(const char* text)
{
    if (!text)
        return {};
    std::string_view rest(text, std::strlen(text));
    std::wstring result;
    // Enough for any input: up to three bytes give one unit, four bytes give two.
    result.reserve(rest.size());
    while (!rest.empty()) {
        const auto value = DecodeUtf8(rest);
        // One bad sequence discards what was converted so far, so callers cannot tell it from
        // empty text.
        if (!value)
            return {};
        if (*value < 0x10000) {
            result += static_cast<wchar_t>(*value);
        } else {
            // RFC 2781 section 2.1: a surrogate pair.
            const char32_t offset = *value - 0x10000;
            // The offset has 20 bits, ten for each unit: U+1F600 has offset 0xF600 and gives D83D
            // DE00.
            result += static_cast<wchar_t>(0xD800 + (offset >> 10));
            result += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return result;
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<uint32_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the text 0 stands in for the second unit; it lies outside the low
            // range, so the test below throws.
            const uint32_t low = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                throw std::range_error("wide text with an unpaired surrogate");
            AppendUtf8(result, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // The low surrogate has been used up with the high one.
            ++i;
        } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit > 0x10FFFF) {
            // A low surrogate here has no high one before it; the upper bound matters only where
            // wchar_t is wider than 16 bits.
            throw std::range_error("wide text with a unit that has no UTF-8 form");
        } else {
            AppendUtf8(result, unit);
        }
    }
    return result;
}

} // namespace zebbase
