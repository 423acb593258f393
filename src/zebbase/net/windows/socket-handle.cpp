#include "zebbase/net/windows/socket-handle.h"

#include "zebbase/req/windows/pool-environment.h"
#include "zebbase/thread/shared-mutex.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace zebbase {

void CloseTaken(SharedMutex& lock, std::uintptr_t& socket, void*& io, const IPoolClient* client)
{
    SOCKET taken;
    pool::Io* takenIo;
    {
        const std::unique_lock exclusive(lock);
        taken = static_cast<SOCKET>(std::exchange(socket, INVALID_SOCKET));
        takenIo = static_cast<pool::Io*>(std::exchange(io, nullptr));
    }
    if (taken == INVALID_SOCKET)
        return;
    ThreadPool::Unregister(client);
    CloseSocketAndIo(taken, takenIo);
}

DWORD BufferLength(std::uint64_t length)
{
    return static_cast<DWORD>(std::min<std::uint64_t>(length, ULONG_MAX));
}

bool SetIntOption(SOCKET socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

void CloseSocketAndIo(SOCKET socket, pool::Io* io)
{
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    closesocket(socket);
    pool::CloseIo(io);
}

EndPoint EndPointFromSockAddr(const sockaddr_storage& address, int length)
{
    if (address.ss_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return {IPAddress::FromSockAddr(&v4, sizeof v4), ntohs(v4.sin_port)};
    }
    if (address.ss_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return {IPAddress::FromSockAddr(&v6, sizeof v6), ntohs(v6.sin6_port)};
    }
    return {};
}

EndPoint SocketName(SOCKET socket)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return EndPointFromSockAddr(address, length);
}

} // namespace zebbase
