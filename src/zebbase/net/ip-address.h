// An IPv4 or IPv6 address, held as the socket address that Winsock takes (sockaddr_in or sockaddr_in6, in network byte
// order), so that sockets bind, connect and send with it directly. A value type; one thread at a time uses an object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zebbase {

enum class AddressType { Invalid = 0, IPv4 = 1, IPv6 = 2 };

// A socket address to hand to Winsock: its bytes and their length.
struct SocketAddress {
    alignas(16) std::array<std::uint8_t, 28> bytes{};
    int length = 0;
};

class IPAddress {
public:
    static constexpr std::uint64_t IPv4Length = 16; // sizeof sockaddr_in
    static constexpr std::uint64_t IPv6Length = 28; // sizeof sockaddr_in6

    // The invalid address: length 0 and all bytes 0.
    IPAddress() = default;

    // A text that is no address gives the invalid address. The narrow text is in the ANSI code page.
    explicit IPAddress(const std::wstring& text);
    explicit IPAddress(const std::string& text);

    // 4 bytes give an IPv4 address, 16 an IPv6 one, in network order; any other count the invalid address.
    static IPAddress FromBytes(std::span<const std::uint8_t> bytes);

    // A Winsock socket address of 16 (IPv4) or 28 bytes (IPv6), port and scope included.
    static IPAddress FromSockAddr(const void* address, int length);

    // 0.0.0.0 or ::.
    static IPAddress Any(AddressType type);
    void AnyIPv4() { *this = Any(AddressType::IPv4); }

    bool IsValid() const { return m_isValid; }
    bool IsIPv4() const { return m_isValid && !m_isIPv6; }
    AddressType GetAddressType() const;
    std::uint64_t GetAddrLen() const { return m_addrLen; }

    // The 4 or 16 address bytes, in network order; none for the invalid address.
    std::span<const std::uint8_t> Bytes() const;
    // The IPv6 scope identifier (the interface index of a link-local address); 0 for IPv4.
    std::uint32_t ScopeId() const;

    // The socket address with the port, in host order; the address itself is left as it is. Requires a valid address.
    SocketAddress ToAddr(std::uint16_t port) const;

    // "Invalid IP address", a dotted quad, or the IPv6 groups with the longest run of zero groups as "::".
    std::wstring ToString() const;
    std::string ToStringA() const;

    // Two invalid addresses are equal. Port, flow information and scope are no part of the value.
    bool operator==(const IPAddress& other) const;
    bool operator!=(const IPAddress& other) const { return !(*this == other); }

    void Swap(IPAddress& other) noexcept;

private:
    alignas(16) std::array<std::uint8_t, 28> m_storage{};
    std::uint64_t m_addrLen = 0;
    bool m_isValid = false;
    bool m_isIPv6 = false;
};

} // namespace zebbase
