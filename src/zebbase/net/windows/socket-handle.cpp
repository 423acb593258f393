#include "zebbase/net/windows/socket-handle.h"

namespace zebbase {

bool SetIntOption(SOCKET socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

void CloseSocketAndIo(SOCKET socket, PTP_IO io)
{
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    if (io)
        CloseThreadpoolIo(io);
    closesocket(socket);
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
