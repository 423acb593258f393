// An IP address with a port in host order: where a socket is bound, a peer is reached or a datagram came from. A value
// type; one thread at a time uses an object.
#pragma once

#include "zebbase/net/ip-address.h"

#include <cstdint>
#include <string>

namespace zebbase {

class EndPoint {
public:
    EndPoint() = default;
    EndPoint(const IPAddress& address, std::uint16_t port) : m_ip(address), m_port(port) {}

    // Invalid when its address is.
    bool IsValid() const { return m_ip.IsValid(); }
    const IPAddress& GetAddress() const { return m_ip; }
    std::uint16_t GetPort() const { return m_port; }

    // The socket address to hand to Winsock. Requires a valid address.
    SocketAddress ToAddr() const { return m_ip.ToAddr(m_port); }

    // "address:port", with an IPv6 address in brackets.
    std::string ToStringA() const;

    bool operator==(const EndPoint& other) const { return m_ip == other.m_ip && m_port == other.m_port; }

private:
    IPAddress m_ip;
    std::uint16_t m_port = 0;
};

} // namespace zebbase
