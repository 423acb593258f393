// Reading an IP address's text the way the system's sockets read it. Any thread calls it; it holds no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zebbase::platform {

struct ParsedAddress {
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{}; // the first 4 for IPv4, in network order
    std::uint16_t port = 0;               // host order; 0 when the text names none
    std::uint32_t flowInfo = 0;
    std::uint32_t scopeId = 0;
};

// The text as an IPv4 address, else as an IPv6 address; nothing when it is neither.
std::optional<ParsedAddress> ParseAddress(std::wstring_view text);

} // namespace zebbase::platform
