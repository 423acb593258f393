#include "onvif/http/credential-bytes.h"

#include <algorithm>
#include <stdexcept>

#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

constexpr wchar_t kLastLatin1 = 0xFF;

std::string LowBytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t unit : text)
        bytes.push_back(static_cast<char>(unit & 0xFF));
    return bytes;
}

} // namespace

std::string CredentialBytes(const std::wstring& text)
{
    const bool latin1 = std::all_of(text.begin(), text.end(), [](wchar_t unit) { return unit <= kLastLatin1; });
    if (latin1)
        return LowBytes(text);
    try {
        return zebbase::WideToUtf8(text);
    } catch (const std::range_error&) {
        // A lone surrogate has no UTF-8 form; such a credential can't be right anyway.
        return LowBytes(text);
    }
}

std::string RequestTarget(const std::wstring& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target;
    for (const char byte : CredentialBytes(path)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value <= ' ' || value == 0x7F) {
            target += '%';
            target += kHex[value >> 4];
            target += kHex[value & 0x0F];
        } else {
            target += byte;
        }
    }
    return target;
}

} // namespace ONVIF
