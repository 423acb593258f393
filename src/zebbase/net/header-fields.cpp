#include "zebbase/net/header-fields.h"

#include <charconv>

namespace zebbase {

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = Lower(c);
    return lowered;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return text.substr(text.size()); // empty, and still within the text

    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

Line LineAt(std::string_view text, std::size_t begin)
{
    if (begin >= text.size())
        return {{}, text.size()};
    const auto end = text.find("\r\n", begin);
    if (end == std::string_view::npos)
        return {text.substr(begin), text.size()};
    return {text.substr(begin, end - begin), end + 2};
}

std::optional<std::string_view> FirstField(std::string_view header, std::string_view name)
{
    std::optional<std::string_view> found;
    ForEachField(header, [&](std::string_view fieldName, std::string_view value) {
        if (!found && fieldName == name)
            found = value;
    });
    return found;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view digits, int base)
{
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::uint32_t LeadingNumber(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

} // namespace zebbase
