// ASCII case folding for the protocol texts of RTSP and SDP, whose names compare without case (RFC 2326 4, RFC 4566
// 5); unlike the C functions it ignores the locale, which the host may have changed. Plain functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace ONVIF {

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLowered(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = AsciiLower(c);
    return lowered;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace ONVIF
