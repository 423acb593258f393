#include "zebbase/platform/address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace zebbase::platform {

namespace {

// Keeps Winsock started while a text is read, so that parsing works before the runtime has started it and does not
// stop it for others.
class WinsockScope {
public:
    WinsockScope()
    {
        WSADATA data;
        m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockScope()
    {
        if (m_started)
            WSACleanup();
    }
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;

private:
    bool m_started = false;
};

} // namespace

std::optional<ParsedAddress> ParseAddress(std::wstring_view text)
{
    // Winsock reads up to a zero character, which would let a text pass on its first part.
    if (text.empty() || text.find(L'\0') != std::wstring_view::npos)
        return std::nullopt;
    std::wstring buffer(text);
    const WinsockScope winsock;

    sockaddr_in v4{};
    INT length = sizeof v4;
    if (WSAStringToAddressW(buffer.data(), AF_INET, nullptr, reinterpret_cast<sockaddr*>(&v4), &length) == 0) {
        ParsedAddress parsed;
        std::memcpy(parsed.bytes.data(), &v4.sin_addr, 4);
        parsed.port = ntohs(v4.sin_port);
        return parsed;
    }
    sockaddr_in6 v6{};
    length = sizeof v6;
    if (WSAStringToAddressW(buffer.data(), AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&v6), &length) == 0) {
        ParsedAddress parsed;
        parsed.ipv6 = true;
        std::memcpy(parsed.bytes.data(), &v6.sin6_addr, 16);
        parsed.port = ntohs(v6.sin6_port);
        parsed.flowInfo = v6.sin6_flowinfo;
        parsed.scopeId = v6.sin6_scope_id;
        return parsed;
    }
    return std::nullopt;
}

} // namespace zebbase::platform
