// What the TCP connection and the UDP socket do alike to a Winsock socket. Windows code only; any thread.
#pragma once

#include "zebbase/net/end-point.h"
#include "zebbase/req/thread-pool.h"
#include "zebbase/thread/shared-mutex.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdint>
#include <shared_mutex>

namespace zebbase {

namespace pool {
struct Io;
} // namespace pool

// Takes the socket and its pool object out with the lock held exclusively, so that nothing is issued on them any
// more, and closes both as CloseSocketAndIo does; the client leaves the pool's list. Nothing when there was no socket.
void CloseTaken(SharedMutex& lock, std::uintptr_t& socket, void*& io, const IPoolClient* client);

// The length of one WSABUF; a longer buffer is used as far as it can be.
DWORD BufferLength(std::uint64_t length);

// A 4-byte option value.
bool SetIntOption(SOCKET socket, int level, int option, int value);

// Aborts every pending operation, closes the socket and lets go of its binding to the pool, which ends when the
// aborted operations have completed. Under Wine closesocket alone leaves reads ending with other codes and writes never
// ending; cancelling first makes all of them end with 995, as on Windows.
void CloseSocketAndIo(SOCKET socket, pool::Io* io);

// The socket's local address and port; invalid when the system gives none.
EndPoint SocketName(SOCKET socket);

// A socket address that Winsock filled in: sockaddr_in or sockaddr_in6, with the port in host order.
EndPoint EndPointFromSockAddr(const sockaddr_storage& address, int length);

} // namespace zebbase
