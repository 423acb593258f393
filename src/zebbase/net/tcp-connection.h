// The system's only TCP socket: an outgoing IPv4 or IPv6 connection bound to the thread pool, whose every operation
// (connect, write, read stream, disconnect) is a request that completes on a pool thread, never inside the call that
// started it. A connection connects once; to connect again its owner makes a new one.
//
// Any thread calls it. The lock guards the socket and its pool object: operation starts take it shared, so a write and
// the reads of a stream may be issued at once, and Close takes it exclusively, so nothing is issued on a socket being
// closed; an operation started after Close fails with 10038 (WSAENOTSOCK). Cancel does not abort an operation; Close
// does, and each aborted request ends Cancelled.
#pragma once

#include "zebbase/net/end-point.h"
#include "zebbase/net/socket.h"
#include "zebbase/net/tcp-data.h"
#include "zebbase/req/async-io-callback.h"
#include "zebbase/req/irequest.h"
#include "zebbase/req/thread-pool.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/thread/shared-mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace zebbase {

class ITCPConnection;

struct TCPConnectionOptions {
    // Runs, with the connection, when its outstanding reads drop to 0 while it is still open. May be empty.
    std::function<void(const std::shared_ptr<ITCPConnection>&)> idleCallback;
};

class ITCPConnection : public ISocket {
public:
    using ConnectRequest = IRequestWithReturnValue<std::shared_ptr<ITCPConnection>>;
    using WriteRequest = IRequestWithReturnValue<std::shared_ptr<TCPData>>;
    using ReadRequest = IRequestWithEnumerator<std::shared_ptr<TCPData>>;

    // Empty for an invalid end point, an IPv6 one without IPv6 on this system, a socket that could not be set up
    // (logged), or a pool that does not run.
    static std::shared_ptr<ITCPConnection> Create(const EndPoint& remote, TCPConnectionOptions options = {});

    virtual EndPoint GetRemoteEndPoint() const = 0;
    // Empty until a connect has succeeded.
    virtual EndPoint GetLocalEndPoint() const = 0;

    // Each makes a request over this connection, which the caller starts.
    virtual std::shared_ptr<ConnectRequest> ReqConnect() = 0;
    // Sends the stream's chunks one after the other, without copying them. An empty stream succeeds at once.
    virtual std::shared_ptr<IRequestWithReturnValue<void>> ReqWrite(NarrowStream&& stream) = 0;
    // The bytes must stay valid until the request has ended; datasize must be greater than 0.
    virtual std::shared_ptr<WriteRequest> ReqWrite(const void* data, std::uint64_t datasize) = 0;
    // A receive stream of count reads of size bytes each. It ends Failed with "zebbase" code 2 after the peer closed.
    virtual std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size) = 0;
    // The orderly shutdown; the socket stays until Close, and pending reads go on.
    virtual std::shared_ptr<ConnectRequest> ReqDisconnect() = 0;

    // True once a connect has succeeded, until Close.
    virtual bool IsConnected() const = 0;
};

class TCPConnection final : public ITCPConnection,
                            public IPoolClient,
                            public std::enable_shared_from_this<TCPConnection> {
public:
    static std::shared_ptr<TCPConnection> Create(const EndPoint& remote, TCPConnectionOptions options = {});
    ~TCPConnection() override;

    EndPoint GetRemoteEndPoint() const override { return m_remote; }
    EndPoint GetLocalEndPoint() const override;
    std::shared_ptr<ConnectRequest> ReqConnect() override;
    std::shared_ptr<IRequestWithReturnValue<void>> ReqWrite(NarrowStream&& stream) override;
    std::shared_ptr<WriteRequest> ReqWrite(const void* data, std::uint64_t datasize) override;
    std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size) override;
    std::shared_ptr<ConnectRequest> ReqDisconnect() override;
    bool IsConnected() const override;
    // Ends every outstanding operation, which still completes through the pool. A second Close does nothing.
    void Close() override;
    void StopForShutdown() override { Close(); }

    bool IsOpen() const;

    // The start functions of the requests. Each takes a target prepared with PrepareIo or PrepareRawIo, whose
    // IoCallback then runs once, on a pool thread, with the Windows result and the bytes transferred.
    void Connect(AsyncIOCallback& target);
    void Send(AsyncIOCallback& target, const void* bytes, std::uint64_t length);
    void Receive(AsyncIOCallback& target, void* bytes, std::uint64_t capacity);
    void Disconnect(AsyncIOCallback& target);

    // After a connect that completed with 0: reads the local end point from the socket and marks the connection
    // connected. False when the socket has no valid local end point (it was closed meanwhile).
    bool CompleteConnect();

    // Counted by the receive streams around each read.
    void ReadStarted();
    void ReadEnded();

private:
    struct Token {};

public:
    TCPConnection(Token, const EndPoint& remote, TCPConnectionOptions options);

private:
    bool Setup();

    mutable SharedMutex m_lock;
    std::uintptr_t m_socket;
    void* m_io = nullptr;
    std::atomic<bool> m_connected{false};
    const EndPoint m_remote;
    EndPoint m_local; // written once by CompleteConnect, under m_lock held exclusively
    const TCPConnectionOptions m_options;
    std::atomic<std::uint32_t> m_outstandingReads{0};
};

} // namespace zebbase
