// A datagram socket, IPv4 or IPv6, bound to one local end point, optionally joined to multicast groups, and bound to
// the thread pool: sends and receives complete on pool threads. IUDPSocket is what users hold; the factory decides
// whether they get one socket or an assembly of one per interface.
//
// Any thread calls it. The lock guards the socket and its pool object: starts take it shared, Close exclusively, so a
// start after Close reports 10038 (WSAENOTSOCK). Datagrams are read into the callers' buffers and sent from the
// callers' bytes, never copied.
#pragma once

#include "zebbase/net/socket.h"
#include "zebbase/net/udp-data.h"
#include "zebbase/req/async-io-callback.h"
#include "zebbase/req/irequest.h"
#include "zebbase/req/request.h"
#include "zebbase/req/thread-pool.h"
#include "zebbase/thread/shared-mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zebbase {

class IUDPSocket : public ISocket {
public:
    using WriteRequest = IRequestWithReturnValue<std::shared_ptr<UDPData>>;
    using ReadRequest = IRequestWithEnumerator<std::shared_ptr<UDPData>>;

    // A plain socket on the end point, or on the one interface address when groups or one socket per interface are
    // asked for on the any-address, or else an assembly of one socket per interface address. Empty when the end
    // point is invalid, no interface address of the family exists for such a request, or a socket fails its set-up.
    static std::shared_ptr<IUDPSocket> Create(const EndPoint& local, const UDPSocketOptions& options);

    virtual ~IUDPSocket() = default;
    // The end point given at creation; a socket made with port 0 keeps reporting port 0.
    virtual EndPoint GetLocalEndPoint() const = 0;
    // Sends the bytes as one datagram. They must stay valid until the request has ended. A send that failed shows as
    // a transferred count below the length.
    virtual std::shared_ptr<WriteRequest> ReqWrite(const EndPoint& destination, const void* bytes,
                                                   std::uint64_t size) = 0;
    // Sends each chunk of the stream as one datagram.
    virtual std::shared_ptr<IRequestWithReturnValue<void>> ReqWrite(const EndPoint& destination,
                                                                    NarrowStream&& stream) = 0;
    // A receive stream of count reads of size bytes each, handed out in the order in which they were issued. It never
    // fails: a read error gives an item of the bytes reported, an oversized datagram a truncated item. It ends
    // Cancelled once cancelled and closed. The third argument is not used.
    virtual std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size, std::uint64_t unused) = 0;
};

class UDPSocket : public IUDPSocket, public IPoolClient, public std::enable_shared_from_this<UDPSocket> {
public:
    enum class ReadOutcome { Received, Aborted };

    // Made by the factory alone, which runs Setup at once.
    UDPSocket(const EndPoint& local, const UDPSocketOptions& options);
    ~UDPSocket() override;

    // Creates, configures, binds and joins the socket and binds it to the pool; logs why when it fails.
    bool Setup();
    // Returns the Winsock error, 0 on success.
    int JoinMulticastGroup(const IPAddress& group);

    EndPoint GetLocalEndPoint() const override { return m_localEndPoint; }
    std::shared_ptr<WriteRequest> ReqWrite(const EndPoint& destination, const void* bytes, std::uint64_t size) override;
    std::shared_ptr<IRequestWithReturnValue<void>> ReqWrite(const EndPoint& destination,
                                                            NarrowStream&& stream) override;
    std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size, std::uint64_t unused) override;
    bool IsOpen() const;
    // Aborts every pending read and write, which end through the pool with 995. A second Close does nothing.
    void Close() override;
    void StopForShutdown() override { Close(); }

    // The start functions, on a target prepared with PrepareIo or PrepareRawIo.
    // The sender's address goes to the item's sender.
    void ReadFrom(AsyncIOCallback& target, UDPData& item);
    // The system may read the destination after the call has returned, until the send completes, so it belongs to
    // the pending write. An empty one (length 0) fails the write.
    void WriteTo(AsyncIOCallback& target, const void* bytes, std::uint64_t size, const SocketAddress& destination);

    // Fills a received item from a read's completion: its sender, size and truncation. A read aborted by Close, or
    // one that failed on a closed socket, is Aborted, and the stream that made it arms no more; any other error
    // gives an item of the bytes reported, and the stream goes on.
    ReadOutcome CompleteRead(std::uint32_t ioResult, std::uint64_t bytes, UDPData& item) const;

    // Counted by the receive streams around each read.
    void ReadStarted();
    void ReadEnded();

private:
    bool Configure(std::uintptr_t socket);

    mutable SharedMutex m_lock;
    std::uintptr_t m_socket;
    void* m_io = nullptr;
    const EndPoint m_localEndPoint;
    const UDPSocketOptions m_options;
    std::atomic<std::uint32_t> m_outstandingReads{0};
};

// Sends one datagram. It ends Succeeded, with the item as result and its transferred count set, also when the send
// failed; Cancelled when Close aborted it.
class UDPWriteRequest : public Request<std::shared_ptr<UDPData>, UDPWriteRequest, IUDPSocket::WriteRequest>,
                        public AsyncIOCallback {
public:
    UDPWriteRequest(std::shared_ptr<UDPSocket> socket, std::shared_ptr<UDPData> item);

    void IoCallback(std::uint32_t ioResult, std::uint64_t bytesTransferred) override;

private:
    void DoStart() override;

    std::shared_ptr<UDPData> m_item;
    std::shared_ptr<UDPSocket> m_socket;
    SocketAddress m_destination; // the item's destination, read by the system until the send completes
};

} // namespace zebbase
