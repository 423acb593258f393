// Native stand-ins of the ANSI conversions, for a single-byte code page whose characters are the first 256 of
// Unicode. Wider characters become '?', as the system's default character.

#include "zebbase/platform/text.h"

namespace zebbase::platform {

std::string WideToAnsi(std::wstring_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const wchar_t unit : text)
        result += static_cast<uint32_t>(unit) < 256 ? static_cast<char>(unit) : '?';
    return result;
}

std::wstring AnsiToWide(std::string_view text)
{
    std::wstring result;
    result.reserve(text.size());
    for (const char byte : text)
        result += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return result;
}

} // namespace zebbase::platform
