#include "zebbase/net/tcp-connection.h"

#include "zebbase/log/assert.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/net/local-addresses.h"
#include "zebbase/net/windows/socket-handle.h"
#include "zebbase/req/char-stream-write-request.h"
#include "zebbase/req/tcp-requests.h"
#include "zebbase/req/windows/pool-environment.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace zebbase {

namespace {

SOCKET CreateSocket(bool ipv6)
{
    return WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
}

} // namespace

std::shared_ptr<ITCPConnection> ITCPConnection::Create(const EndPoint& remote, TCPConnectionOptions options)
{
    return TCPConnection::Create(remote, std::move(options));
}

std::shared_ptr<TCPConnection> TCPConnection::Create(const EndPoint& remote, TCPConnectionOptions options)
{
    if (!remote.IsValid())
        return nullptr;
    if (remote.GetAddress().GetAddressType() == AddressType::IPv6 && !PlatformSupportsIPv6())
        return nullptr;
    auto connection = std::make_shared<TCPConnection>(Token{}, remote, std::move(options));
    if (!connection->Setup())
        return nullptr;
    return connection;
}

TCPConnection::TCPConnection(Token, const EndPoint& remote, TCPConnectionOptions options)
    : m_socket(INVALID_SOCKET), m_remote(remote), m_options(std::move(options))
{}

TCPConnection::~TCPConnection()
{
    Close();
}

// The socket is bound at once, so the system picks the local port; ConnectEx needs a bound socket. The receive
// buffer keeps the system's size: a size of 0 slows the stream down to a third under Wine. A send buffer of 0 makes
// a write complete only once its bytes are on their way.
bool TCPConnection::Setup()
{
    const bool ipv6 = m_remote.GetAddress().GetAddressType() == AddressType::IPv6;
    const SOCKET socket = CreateSocket(ipv6);
    if (socket == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        ZEBBASE_LOG(3, "failed to create socket, error " << error);
        return false;
    }
    const auto any = IPAddress::Any(ipv6 ? AddressType::IPv6 : AddressType::IPv4).ToAddr(0);
    if (bind(socket, reinterpret_cast<const sockaddr*>(any.bytes.data()), any.length) != 0) {
        const int error = WSAGetLastError();
        ZEBBASE_LOG(3, "bind to socket faild, error " << error);
        closesocket(socket);
        return false;
    }
    const struct {
        int level, option, value;
        const char* failure;
    } options[] = {
        {SOL_SOCKET, SO_SNDBUF, 0, "failed to set SO_SNDBUF, error "},
        {IPPROTO_TCP, TCP_NODELAY, 1, "failed to set TCP_NODELAY, error "},
    };
    for (const auto& [level, option, value, failure] : options) {
        if (!SetIntOption(socket, level, option, value)) {
            const int error = WSAGetLastError();
            ZEBBASE_LOG(3, failure << error);
            closesocket(socket);
            return false;
        }
    }
    const auto io = pool::CreateIo(socket);
    if (!io) {
        closesocket(socket);
        return false;
    }
    {
        const std::unique_lock lock(m_lock);
        m_socket = socket;
        m_io = io;
    }
    // The runtime's shutdown closes the connection if its owner has not.
    if (!ThreadPool::Register(shared_from_this())) {
        Close();
        return false;
    }
    return true;
}

EndPoint TCPConnection::GetLocalEndPoint() const
{
    const std::shared_lock lock(m_lock);
    return m_local;
}

bool TCPConnection::IsConnected() const
{
    const std::shared_lock lock(m_lock);
    return m_connected.load() && m_socket != INVALID_SOCKET;
}

bool TCPConnection::IsOpen() const
{
    const std::shared_lock lock(m_lock);
    return m_socket != INVALID_SOCKET;
}

std::shared_ptr<ITCPConnection::ConnectRequest> TCPConnection::ReqConnect()
{
    return std::make_shared<TCPConnectRequest>(shared_from_this());
}

std::shared_ptr<IRequestWithReturnValue<void>> TCPConnection::ReqWrite(NarrowStream&& stream)
{
    return std::make_shared<CharStreamWriteRequest<TCP>>(shared_from_this(), std::move(stream), m_remote);
}

std::shared_ptr<ITCPConnection::WriteRequest> TCPConnection::ReqWrite(const void* data, std::uint64_t datasize)
{
    ZEBBASE_ASSERT(datasize > 0);
    auto chunk = std::make_shared<TCPData>(static_cast<std::uint8_t*>(const_cast<void*>(data)), datasize);
    return std::make_shared<TCPWriteRequest>(shared_from_this(), std::move(chunk));
}

std::shared_ptr<ITCPConnection::ReadRequest> TCPConnection::ReqRead(std::uint64_t count, std::uint64_t size)
{
    return std::make_shared<BufferRequest<TCP>>(shared_from_this(), count, size);
}

std::shared_ptr<ITCPConnection::ConnectRequest> TCPConnection::ReqDisconnect()
{
    return std::make_shared<TCPDisconnectRequest>(shared_from_this());
}

void TCPConnection::Close()
{
    CloseTaken(m_lock, m_socket, m_io, this);
}

void TCPConnection::Connect(AsyncIOCallback& target)
{
    const std::shared_lock lock(m_lock);
    const auto remote = m_remote.ToAddr();
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        const BOOL done =
            pool::ConnectEx()(socket, reinterpret_cast<const sockaddr*>(remote.bytes.data()), remote.length, nullptr, 0,
                              nullptr, static_cast<OVERLAPPED*>(target.Overlapped()));
        return done ? 0 : WSAGetLastError();
    });
}

void TCPConnection::Send(AsyncIOCallback& target, const void* bytes, std::uint64_t length)
{
    const std::shared_lock lock(m_lock);
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        WSABUF buffer{BufferLength(length), static_cast<char*>(const_cast<void*>(bytes))};
        const int result =
            WSASend(socket, &buffer, 1, nullptr, 0, static_cast<OVERLAPPED*>(target.Overlapped()), nullptr);
        return result == 0 ? 0 : WSAGetLastError();
    });
}

void TCPConnection::Receive(AsyncIOCallback& target, void* bytes, std::uint64_t capacity)
{
    const std::shared_lock lock(m_lock);
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        WSABUF buffer{BufferLength(capacity), static_cast<char*>(bytes)};
        DWORD flags = 0;
        const int result =
            WSARecv(socket, &buffer, 1, nullptr, &flags, static_cast<OVERLAPPED*>(target.Overlapped()), nullptr);
        return result == 0 ? 0 : WSAGetLastError();
    });
}

void TCPConnection::Disconnect(AsyncIOCallback& target)
{
    const std::shared_lock lock(m_lock);
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        const BOOL done = pool::DisconnectEx()(socket, static_cast<OVERLAPPED*>(target.Overlapped()), 0, 0);
        return done ? 0 : WSAGetLastError();
    });
}

bool TCPConnection::CompleteConnect()
{
    // Under the lock, since Close may run beside it.
    const std::unique_lock lock(m_lock);
    if (m_socket == INVALID_SOCKET)
        return false;
    const SOCKET socket = m_socket;
    // Without it the socket does not know that it is connected: getpeername and shutdown would fail.
    setsockopt(socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
    const auto local = SocketName(socket);
    if (!local.IsValid() || local.GetPort() == 0)
        return false;
    m_local = local;
    m_connected = true;
    return true;
}

void TCPConnection::ReadStarted()
{
    ++m_outstandingReads;
}

void TCPConnection::ReadEnded()
{
    if (--m_outstandingReads != 0 || !m_options.idleCallback || !IsOpen())
        return;
    m_options.idleCallback(shared_from_this());
}

} // namespace zebbase
