// The host part of a URL: an IP address, or a name, which the system never resolves. A value type; one thread at a
// time uses an object.
#pragma once

#include "zebbase/net/ip-address.h"

#include <string>

namespace zebbase {

class Host {
public:
    // An invalid host.
    Host() = default;

    // An address when the text is one, else a name when it is one (letters, digits, '-' and '.', not ending in '.',
    // its last label not beginning with a digit); otherwise invalid.
    explicit Host(const std::wstring& text);

    // Valid when the address is.
    explicit Host(const IPAddress& address);

    bool IsValid() const { return m_valid; }
    bool HasAddress() const { return m_address.IsValid(); }

    // The name, or the address's text; empty for an invalid host.
    std::wstring ToString() const;
    std::string ToStringA() const;

    // As ToString, with an IPv6 address between '[' and ']'.
    std::wstring ToUrlString() const;

    // The address; the invalid address for a name or an invalid host, for which no socket is made.
    IPAddress ToIP() const { return m_address; }

    void Swap(Host& other) noexcept;

    // Two invalid hosts are equal. Addresses compare as addresses, names case-sensitively.
    bool operator==(const Host& other) const;

private:
    std::wstring m_name;
    IPAddress m_address;
    bool m_valid = false;
};

// Whether the text is a host name by the rules above.
bool IsHostName(std::wstring_view text);

} // namespace zebbase
