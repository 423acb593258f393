// One datagram, received or to be sent. It points at bytes that it does not own (a receive buffer, or the caller's
// bytes) and holds the socket that received or sends it. One thread at a time uses an item.
#pragma once

#include "zebbase/net/end-point.h"
#include "zebbase/text/char-stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zebbase {

class IUDPSocket;

// Where a read puts the sender's socket address: room for a sockaddr_in6, the larger of the two.
struct SenderAddress {
    alignas(8) std::array<std::uint8_t, 28> bytes{};
    int length = 0;
};

struct UDPData : std::enable_shared_from_this<UDPData> {
    UDPData() = default;
    UDPData(const UDPData&) = delete;
    UDPData& operator=(const UDPData&) = delete;
    virtual ~UDPData() = default;

    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;      // the room to receive into, or the bytes to send
    std::uint64_t transferred = 0; // received or sent, set by the completion
    EndPoint remote;               // the sender of a received datagram, the destination of one to send
    EndPoint local;                // the socket's end point that received it; empty for one to send
    bool truncated = false;        // larger than the buffer: only its first length bytes were kept
    std::shared_ptr<IUDPSocket> socket;
    SenderAddress sender; // filled by the read, and read into remote by its completion
};

// A datagram that owns one closed chunk of a character stream, whose text it sends, and frees it with itself.
struct UDPDataWithCharStream : UDPData {
    explicit UDPDataWithCharStream(NarrowStream::Chunk* chunk) : chunk(chunk)
    {
        data = reinterpret_cast<std::uint8_t*>(chunk->text);
        length = chunk->used;
    }
    ~UDPDataWithCharStream() override { NarrowStream::FreeChunkList(chunk); }

    NarrowStream::Chunk* chunk;
};

struct UDPSocketOptions {
    std::vector<IPAddress> multicastGroups; // joined in this order; none for a unicast socket
    // Runs, with the socket, when its outstanding reads drop to 0 while it is still open. May be empty.
    std::function<void(const std::shared_ptr<IUDPSocket>&)> idleCallback;
    std::uint32_t ttl = 1;     // the hop limit of unicast and multicast datagrams
    bool perInterface = false; // one socket for each local interface, even without groups
    bool noLoopback = false;   // the socket's own multicast datagrams are not looped back
};

} // namespace zebbase
