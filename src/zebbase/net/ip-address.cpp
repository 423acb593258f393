#include "zebbase/net/ip-address.h"

#include "zebbase/log/assert.h"
#include "zebbase/platform/address.h"
#include "zebbase/platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zebbase {

namespace {

// Winsock's socket-address layout: the family in host order (x64 is little-endian), then the port in network order;
// sockaddr_in has the 4 address bytes at 4, sockaddr_in6 the flow information at 4, the 16 address bytes at 8 and
// the scope identifier at 24.
constexpr std::uint16_t FamilyIPv4 = 2;  // AF_INET
constexpr std::uint16_t FamilyIPv6 = 23; // AF_INET6
constexpr std::size_t PortOffset = 2;
constexpr std::size_t IPv4BytesOffset = 4;
constexpr std::size_t FlowInfoOffset = 4;
constexpr std::size_t IPv6BytesOffset = 8;
constexpr std::size_t ScopeIdOffset = 24;

void PutLittle16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLittle32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLittle32(const std::uint8_t* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void PutPort(std::uint8_t* storage, std::uint16_t port)
{
    storage[PortOffset] = static_cast<std::uint8_t>(port >> 8);
    storage[PortOffset + 1] = static_cast<std::uint8_t>(port);
}

// RFC 4291 2.2 and RFC 5952 4.2: the groups in hexadecimal without leading zeros, the longest run of zero groups
// (the first of equal ones, a single group too) written as "::".
std::wstring IPv6Text(std::span<const std::uint8_t> bytes)
{
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    std::size_t runBegin = groups.size(), runLength = 0;
    for (std::size_t i = 0; i < groups.size();) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        auto end = i;
        while (end < groups.size() && groups[end] == 0)
            ++end;
        if (end - i > runLength) {
            runBegin = i;
            runLength = end - i;
        }
        i = end;
    }
    std::wstring text;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i == runBegin) {
            text += L"::";
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != L':')
            text += L':';
        wchar_t group[8];
        std::swprintf(group, std::size(group), L"%x", groups[i]);
        text += group;
    }
    return text;
}

} // namespace

IPAddress::IPAddress(const std::wstring& text)
{
    const auto parsed = platform::ParseAddress(text);
    if (!parsed)
        return;
    *this = FromBytes(std::span(parsed->bytes).first(parsed->ipv6 ? 16 : 4));
    PutPort(m_storage.data(), parsed->port);
    if (parsed->ipv6) {
        PutLittle32(m_storage.data() + FlowInfoOffset, parsed->flowInfo);
        PutLittle32(m_storage.data() + ScopeIdOffset, parsed->scopeId);
    }
}

IPAddress::IPAddress(const std::string& text) : IPAddress(platform::AnsiToWide(text)) {}

IPAddress IPAddress::FromBytes(std::span<const std::uint8_t> bytes)
{
    IPAddress address;
    if (bytes.size() == 4) {
        PutLittle16(address.m_storage.data(), FamilyIPv4);
        std::copy(bytes.begin(), bytes.end(), address.m_storage.begin() + IPv4BytesOffset);
        address.m_addrLen = IPv4Length;
    } else if (bytes.size() == 16) {
        PutLittle16(address.m_storage.data(), FamilyIPv6);
        std::copy(bytes.begin(), bytes.end(), address.m_storage.begin() + IPv6BytesOffset);
        address.m_addrLen = IPv6Length;
        address.m_isIPv6 = true;
    } else {
        return address;
    }
    address.m_isValid = true;
    return address;
}

IPAddress IPAddress::FromSockAddr(const void* address, int length)
{
    IPAddress result;
    if (length == static_cast<int>(IPv6Length)) {
        result.m_isIPv6 = true;
    } else {
        ZEBBASE_ASSERT(length == static_cast<int>(IPv4Length));
        if (length != static_cast<int>(IPv4Length))
            return result;
    }
    std::memcpy(result.m_storage.data(), address, static_cast<std::size_t>(length));
    result.m_addrLen = static_cast<std::uint64_t>(length);
    result.m_isValid = true;
    return result;
}

IPAddress IPAddress::Any(AddressType type)
{
    if (type == AddressType::IPv4)
        return FromBytes(std::array<std::uint8_t, 4>{});
    if (type == AddressType::IPv6)
        return FromBytes(std::array<std::uint8_t, 16>{});
    ZEBBASE_FAIL("Invalid Address type");
    return {};
}

AddressType IPAddress::GetAddressType() const
{
    if (!m_isValid)
        return AddressType::Invalid;
    return m_isIPv6 ? AddressType::IPv6 : AddressType::IPv4;
}

std::span<const std::uint8_t> IPAddress::Bytes() const
{
    if (!m_isValid)
        return {};
    if (m_isIPv6)
        return std::span(m_storage).subspan(IPv6BytesOffset, 16);
    return std::span(m_storage).subspan(IPv4BytesOffset, 4);
}

std::uint32_t IPAddress::ScopeId() const
{
    return m_isValid && m_isIPv6 ? GetLittle32(m_storage.data() + ScopeIdOffset) : 0;
}

SocketAddress IPAddress::ToAddr(std::uint16_t port) const
{
    ZEBBASE_ASSERT(m_isValid);
    ZEBBASE_ASSERT(m_addrLen == IPv4Length || m_addrLen == IPv6Length);
    SocketAddress address;
    address.bytes = m_storage;
    address.length = static_cast<int>(m_addrLen);
    PutPort(address.bytes.data(), port);
    return address;
}

std::wstring IPAddress::ToString() const
{
    const auto bytes = Bytes();
    if (bytes.empty())
        return L"Invalid IP address";
    if (m_isIPv6)
        return IPv6Text(bytes);
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string IPAddress::ToStringA() const
{
    return platform::WideToAnsi(ToString());
}

bool IPAddress::operator==(const IPAddress& other) const
{
    if (!m_isValid || !other.m_isValid)
        return m_isValid == other.m_isValid;
    if (m_isIPv6 != other.m_isIPv6)
        return false;
    return std::ranges::equal(Bytes(), other.Bytes());
}

void IPAddress::Swap(IPAddress& other) noexcept
{
    std::swap(m_storage, other.m_storage);
    std::swap(m_addrLen, other.m_addrLen);
    std::swap(m_isValid, other.m_isValid);
    std::swap(m_isIPv6, other.m_isIPv6);
}

} // namespace zebbase
