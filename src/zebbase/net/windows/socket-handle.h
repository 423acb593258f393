// What the TCP connection and the UDP socket do alike to a Winsock socket. Windows code only; any thread.
#pragma once

#include "zebbase/net/end-point.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace zebbase {

// A 4-byte option value.
bool SetIntOption(SOCKET socket, int level, int option, int value);

// Aborts every pending operation and closes the socket and its pool object. Under Wine closesocket alone leaves reads
// ending with other codes and writes never ending; cancelling first makes all of them end with 995, as on Windows.
void CloseSocketAndIo(SOCKET socket, PTP_IO io);

// The socket's local address and port; invalid when the system gives none.
EndPoint SocketName(SOCKET socket);

// A socket address that Winsock filled in: sockaddr_in or sockaddr_in6, with the port in host order.
EndPoint EndPointFromSockAddr(const sockaddr_storage& address, int length);

} // namespace zebbase
