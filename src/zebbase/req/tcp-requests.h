// The single operations of a TCP connection (connect, write, disconnect), each one overlapped Winsock call whose
// completion arrives on a pool thread, and the description of a TCP connection that its receive streams and stream
// writes are built on.
//
// Cancel does not abort an operation: it only marks the request Cancelling, and the request ends when its operation
// does. Closing the connection aborts the operation; an aborted request goes through Cancelling to Cancelled. A
// request keeps itself alive through its owner reference from its start until its completion has been handled.
#pragma once

#include "zebbase/net/tcp-connection.h"
#include "zebbase/req/buffer-request.h"
#include "zebbase/req/request.h"

#include <cstdint>
#include <memory>
#include <system_error>

namespace zebbase {

// Connects once; the result is the connection, and its local end point is known from then on.
class TCPConnectRequest final : public Request<std::shared_ptr<ITCPConnection>, TCPConnectRequest>,
                                public AsyncIOCallback {
public:
    explicit TCPConnectRequest(std::shared_ptr<TCPConnection> connection) : m_connection(std::move(connection)) {}
    void IoCallback(uint32_t ioResult, uint64_t bytesTransferred) override;

private:
    void DoStart() override;
    std::shared_ptr<TCPConnection> m_connection;
};

// Sends one chunk; the result is the chunk, with its transferred count, also when the write failed. A write that
// sends fewer bytes than the chunk holds fails with "zebbase" code 3.
class TCPWriteRequest final : public Request<std::shared_ptr<TCPData>, TCPWriteRequest>, public AsyncIOCallback {
public:
    TCPWriteRequest(std::shared_ptr<TCPConnection> connection, std::shared_ptr<TCPData> chunk);
    void IoCallback(uint32_t ioResult, uint64_t bytesTransferred) override;

private:
    void DoStart() override;
    std::shared_ptr<TCPConnection> m_connection;
};

// The orderly shutdown of the connection; the result is the connection.
class TCPDisconnectRequest final : public Request<std::shared_ptr<ITCPConnection>, TCPDisconnectRequest>,
                                   public AsyncIOCallback {
public:
    explicit TCPDisconnectRequest(std::shared_ptr<TCPConnection> connection) : m_connection(std::move(connection)) {}
    void IoCallback(uint32_t ioResult, uint64_t bytesTransferred) override;

private:
    void DoStart() override;
    std::shared_ptr<TCPConnection> m_connection;
};

// A TCP connection as the receive stream and the stream write see it.
struct TCP {
    using Socket = TCPConnection;
    using Item = TCPData;
    using Destination = EndPoint;
    using WriteRequest = ITCPConnection::WriteRequest;

    static size_t PoolCount(const Socket&) { return 1; }

    template <class Alloc>
    static std::shared_ptr<Item> MakeItem(const Alloc& allocator, Socket& socket, size_t, uint8_t* bytes, uint64_t size)
    {
        return std::allocate_shared<TCPData>(allocator, bytes, size, socket.shared_from_this());
    }

    static void Receive(Socket& socket, size_t, AsyncIOCallback& entry, Item& item)
    {
        socket.Receive(entry, item.bytes, item.length);
    }
    static void ReadStarted(Socket& socket, size_t) { socket.ReadStarted(); }
    static void ReadEnded(Socket& socket, size_t) { socket.ReadEnded(); }

    // 0 bytes received is the peer's orderly close, "zebbase" code 2. An error after Close is an abort.
    static EntryState Complete(Socket& socket, uint32_t ioResult, uint64_t bytes, Item& item, std::error_code& error);

    // A write of one chunk of a character stream, which the write's chunk owns from now on.
    static std::shared_ptr<WriteRequest> WriteChunk(Socket& socket, NarrowStream::Chunk* chunk, const EndPoint&);
};

} // namespace zebbase
