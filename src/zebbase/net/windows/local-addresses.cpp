#include "zebbase/net/local-addresses.h"

#include "zebbase/log/assert.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <memory>

namespace zebbase {

namespace {

constexpr ULONG AdapterFlags = GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

// The adapter list, read again into a larger buffer for as long as the system says that it grew.
std::unique_ptr<std::uint8_t[]> ReadAdapters(ULONG family)
{
    ULONG size = 0;
    if (GetAdaptersAddresses(family, AdapterFlags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW)
        return nullptr;
    for (;;) {
        auto buffer = std::make_unique<std::uint8_t[]>(size);
        const auto adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
        const auto result = GetAdaptersAddresses(family, AdapterFlags, nullptr, adapters, &size);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_BUFFER_OVERFLOW)
            return nullptr;
    }
}

IPAddress Loopback(AddressType type)
{
    if (type == AddressType::IPv6) {
        std::uint8_t bytes[16] = {};
        bytes[15] = 1;
        return IPAddress::FromBytes(bytes);
    }
    const std::uint8_t bytes[4] = {127, 0, 0, 1};
    return IPAddress::FromBytes(bytes);
}

} // namespace

bool PlatformSupportsIPv6()
{
    const SOCKET probe = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (probe != INVALID_SOCKET) {
        closesocket(probe);
        return true;
    }
    const int error = WSAGetLastError();
    ZEBBASE_ASSERT(error != WSANOTINITIALISED);
    return false;
}

std::vector<IPAddress> GetLocalAddresses(AddressType type, bool includeLoopback)
{
    const auto kind = type == AddressType::IPv6 ? AddressType::IPv6 : AddressType::IPv4;
    const auto buffer = ReadAdapters(kind == AddressType::IPv6 ? AF_INET6 : AF_INET);
    std::vector<IPAddress> addresses;
    if (!buffer)
        return addresses;
    const auto loopback = Loopback(kind);
    for (auto adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
        const auto unicast = adapter->FirstUnicastAddress;
        if (!unicast || adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_TUNNEL)
            continue;
        const auto address = IPAddress::FromSockAddr(unicast->Address.lpSockaddr, unicast->Address.iSockaddrLength);
        if (!includeLoopback && address == loopback)
            continue;
        if (addresses.empty() || addresses.back() != address)
            addresses.push_back(address);
    }
    return addresses;
}

} // namespace zebbase
