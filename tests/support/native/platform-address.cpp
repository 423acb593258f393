// Native stand-in of the address parse, on the C library's reading of dotted quads and IPv6 text. It takes no port and
// no scope, so tests that run in both builds use plain addresses.

#include "zebbase/platform/address.h"

#include <arpa/inet.h>

#include <string>

namespace zebbase::platform {

std::optional<ParsedAddress> ParseAddress(std::wstring_view text)
{
    std::string narrow;
    for (const wchar_t c : text) {
        if (c <= 0 || c > 0x7F)
            return std::nullopt;
        narrow += static_cast<char>(c);
    }
    ParsedAddress parsed;
    if (inet_pton(AF_INET, narrow.c_str(), parsed.bytes.data()) == 1)
        return parsed;
    if (inet_pton(AF_INET6, narrow.c_str(), parsed.bytes.data()) != 1)
        return std::nullopt;
    parsed.ipv6 = true;
    return parsed;
}

} // namespace zebbase::platform
