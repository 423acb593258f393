// A chunk of bytes received from or sent to a TCP connection. It points at bytes that it does not own; its owner
// reference keeps their owner alive, which for a received chunk is the connection it came from. One thread at a time
// uses a chunk.
#pragma once

#include "zebbase/text/char-stream.h"

#include <cstdint>
#include <memory>

namespace zebbase {

class ITCPConnection;

struct TCPData : std::enable_shared_from_this<TCPData> {
    TCPData() = default;
    TCPData(std::uint8_t* bytes, std::uint64_t length, std::shared_ptr<ITCPConnection> owner = {})
        : bytes(bytes), length(length), owner(std::move(owner))
    {}
    TCPData(const TCPData&) = delete;
    TCPData& operator=(const TCPData&) = delete;
    virtual ~TCPData() = default;

    std::uint8_t* bytes = nullptr;
    std::uint64_t length = 0;      // to send, or the room to receive into
    std::uint64_t transferred = 0; // sent or received, set by the completion
    std::shared_ptr<ITCPConnection> owner;
};

// A chunk that owns one closed chunk of a character stream, whose text it sends, and frees it with itself.
struct TCPDataWithCharStream : TCPData {
    explicit TCPDataWithCharStream(NarrowStream::Chunk* chunk)
        : TCPData(reinterpret_cast<std::uint8_t*>(chunk->text), chunk->used), chunk(chunk)
    {}
    ~TCPDataWithCharStream() override { NarrowStream::FreeChunkList(chunk); }

    NarrowStream::Chunk* chunk;
};

} // namespace zebbase
