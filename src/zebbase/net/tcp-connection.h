// An outgoing overlapped TCP connection, bound to the thread pool: each of its operations is started here on a
// prepared AsyncIOCallback and completes through the pool, never inside the call that started it. The requests of
// the connection are built on these start functions.
//
// Any thread calls it. The lock guards the socket and its pool object: starts take it shared, so many operations may
// be issued at once, and Close takes it exclusively, so nothing is issued on a socket being closed; a start after
// Close reports 10038 (WSAENOTSOCK). A connection connects once; its owner makes a new one to connect again.
#pragma once

#include "zebbase/net/end-point.h"
#include "zebbase/req/async-io-callback.h"
#include "zebbase/req/thread-pool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zebbase {

class TCPConnection;

struct TCPConnectionOptions {
    // Runs, with the connection, when its outstanding reads drop to 0 while it is still open. May be empty.
    std::function<void(const std::shared_ptr<TCPConnection>&)> idleCallback;
};

class TCPConnection : public IPoolClient, public std::enable_shared_from_this<TCPConnection> {
public:
    // A connection with a socket bound to a port of the system's choice; empty for an invalid end point, an IPv6 one
    // without IPv6 on this system, a socket that could not be set up (logged), or a pool that does not run.
    static std::shared_ptr<TCPConnection> Create(const EndPoint& remote, TCPConnectionOptions options = {});

    ~TCPConnection() override;

    EndPoint GetRemoteEndPoint() const { return m_remote; }
    // Empty until a connect has succeeded.
    EndPoint GetLocalEndPoint() const;
    bool IsConnected() const;

    // Ends every outstanding operation, which still completes through the pool with 995. A second Close does nothing.
    void Close();

    // The start functions. Each takes a target prepared with PrepareIo or PrepareRawIo, whose IoCallback then runs
    // once, on a pool thread, with the Windows result and the bytes transferred.
    void Connect(AsyncIOCallback& target);
    void Send(AsyncIOCallback& target, const void* bytes, std::uint64_t length);
    void Receive(AsyncIOCallback& target, void* bytes, std::uint64_t capacity);
    // The orderly shutdown; the socket stays until Close.
    void Disconnect(AsyncIOCallback& target);

    // After a connect that completed with 0: reads the local end point from the socket and marks the connection
    // connected. False when the socket has no valid local end point (it was closed meanwhile).
    bool CompleteConnect();

    // Counted by the receive streams around each read.
    void ReadStarted();
    void ReadEnded();

    void StopForShutdown() override { Close(); }

private:
    TCPConnection(const EndPoint& remote, TCPConnectionOptions options);
    bool Setup();

    mutable std::shared_mutex m_lock;
    std::uintptr_t m_socket;
    void* m_io = nullptr;
    std::atomic<bool> m_connected{false};
    const EndPoint m_remote;
    mutable std::mutex m_localLock; // guards m_local, written once by CompleteConnect
    EndPoint m_local;
    const TCPConnectionOptions m_options;
    std::atomic<std::uint32_t> m_outstandingReads{0};
};

} // namespace zebbase
