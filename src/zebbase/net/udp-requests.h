// How the receive streams and stream writes see a UDP socket and an assembly of them: a socket has one pool of
// buffers, an assembly one for each member, and every chunk of a written stream leaves as one datagram. Windows code
// builds them; any thread uses them as the streams do.
#pragma once

#include "zebbase/net/udp-socket-assembly.h"
#include "zebbase/net/udp-socket.h"
#include "zebbase/req/buffer-request.h"
#include "zebbase/req/char-stream-write-request.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

namespace zebbase {

// What both kinds share, given the member socket that a pool reads from.
struct UDPReads {
    using Item = UDPData;
    using Destination = EndPoint;
    using WriteRequest = IUDPSocket::WriteRequest;

    template <class Alloc>
    static std::shared_ptr<Item> MakeOn(const Alloc& allocator, UDPSocket& member, std::shared_ptr<IUDPSocket> holder,
                                        std::uint8_t* bytes, std::uint64_t size)
    {
        auto item = std::allocate_shared<UDPData>(allocator);
        item->data = bytes;
        item->length = size;
        item->local = member.GetLocalEndPoint();
        item->socket = std::move(holder);
        return item;
    }

    // A UDP read never fails: an error yields an item of what was reported, and only an abort stops the stream.
    static EntryState CompleteOn(const UDPSocket& member, std::uint32_t ioResult, std::uint64_t bytes, Item& item)
    {
        return member.CompleteRead(ioResult, bytes, item) == UDPSocket::ReadOutcome::Aborted ? EntryState::Aborted
                                                                                             : EntryState::Received;
    }
};

struct UDP : UDPReads {
    using Socket = UDPSocket;

    static std::size_t PoolCount(const Socket&) { return 1; }

    template <class Alloc>
    static std::shared_ptr<Item> MakeItem(const Alloc& allocator, Socket& socket, std::size_t, std::uint8_t* bytes,
                                          std::uint64_t size)
    {
        return MakeOn(allocator, socket, socket.shared_from_this(), bytes, size);
    }
    static void Receive(Socket& socket, std::size_t, AsyncIOCallback& entry, Item& item)
    {
        socket.ReadFrom(entry, item);
    }
    static void ReadStarted(Socket& socket, std::size_t) { socket.ReadStarted(); }
    static void ReadEnded(Socket& socket, std::size_t) { socket.ReadEnded(); }
    static EntryState Complete(Socket& socket, std::uint32_t ioResult, std::uint64_t bytes, Item& item,
                               std::error_code&)
    {
        return CompleteOn(socket, ioResult, bytes, item);
    }
    static std::shared_ptr<WriteRequest> WriteChunk(Socket& socket, NarrowStream::Chunk* chunk,
                                                    const EndPoint& destination);
};

// Pool i reads from member i; each item holds the member that received it and carries its interface address.
struct UDPAssembly : UDPReads {
    using Socket = UDPSocketAssembly;

    static std::size_t PoolCount(const Socket& assembly) { return assembly.Members().size(); }

    template <class Alloc>
    static std::shared_ptr<Item> MakeItem(const Alloc& allocator, Socket& assembly, std::size_t pool,
                                          std::uint8_t* bytes, std::uint64_t size)
    {
        const auto& member = assembly.Members()[pool];
        return MakeOn(allocator, *member, member, bytes, size);
    }
    static void Receive(Socket& assembly, std::size_t pool, AsyncIOCallback& entry, Item& item)
    {
        assembly.Members()[pool]->ReadFrom(entry, item);
    }
    static void ReadStarted(Socket& assembly, std::size_t pool) { assembly.Members()[pool]->ReadStarted(); }
    static void ReadEnded(Socket& assembly, std::size_t pool) { assembly.Members()[pool]->ReadEnded(); }
    static EntryState Complete(Socket&, std::uint32_t ioResult, std::uint64_t bytes, Item& item, std::error_code&)
    {
        return CompleteOn(static_cast<const UDPSocket&>(*item.socket), ioResult, bytes, item);
    }
    static std::shared_ptr<WriteRequest> WriteChunk(Socket& assembly, NarrowStream::Chunk* chunk,
                                                    const EndPoint& destination);
};

} // namespace zebbase
