/*
 * Converts between a preset's number and user part and the name stored on the device; parsing
 * works on locals, so the members change only once the whole text has passed.
 */
#include "onvif/reqs/preset-name.h"

#include <limits>
#include <string_view>

namespace ONVIF {

namespace {

constexpr std::wstring_view kPrefix = L"Ombravel";

// ECMAScript's '.' matches no line terminator.
bool IsLineTerminator(wchar_t c)
{
    return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029;
}

} // namespace

bool PresetName::Parse(const std::wstring& text)
{
    std::wstring_view rest = text;
    if (!rest.starts_with(kPrefix))
        return false;
    rest.remove_prefix(kPrefix.size());
    std::uint64_t index = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && rest[digits] >= L'0' && rest[digits] <= L'9'; ++digits) {
        index = index * 10 + static_cast<std::uint64_t>(rest[digits] - L'0');
        // Checked after each digit, so index is at most 4294967295 before it is multiplied and the
        // 64-bit sum can't wrap: 4294967295 passes, 4294967296 is refused.
        if (index > std::numeric_limits<std::uint32_t>::max())
            return false;
    }
    if (digits == 0)
        return false;
    rest.remove_prefix(digits);
    std::wstring_view name;
    // "Ombravel7" and "Ombravel7_" both give 7 with an empty name, "Ombravel7_Gate_2" gives 7 and
    // "Gate_2", and "Ombravel7x" is refused.
    if (!rest.empty()) {
        if (rest.front() != L'_')
            return false;
        name = rest.substr(1);
        for (const wchar_t c : name)
            if (IsLineTerminator(c))
                return false;
    }
    m_index = static_cast<std::uint32_t>(index);
    m_name = name;
    return true;
}

bool PresetName::ToString(std::wstring& text) const
{
    text = std::wstring(kPrefix) + std::to_wstring(m_index);
    if (!m_name.empty())
        text += L"_" + m_name;
    return true;
}

} // namespace ONVIF
