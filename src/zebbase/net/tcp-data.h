// A chunk of bytes received from or sent to a TCP connection. It points at bytes that it does not own; its owner
// reference keeps their owner alive (the connection, for a received chunk). One thread at a time uses a chunk.
#pragma once

#include <cstdint>
#include <memory>

namespace zebbase {

struct TCPData : std::enable_shared_from_this<TCPData> {
    TCPData() = default;
    TCPData(std::uint8_t* bytes, std::uint64_t length, std::shared_ptr<void> owner = {})
        : bytes(bytes), length(length), owner(std::move(owner))
    {}
    TCPData(const TCPData&) = delete;
    TCPData& operator=(const TCPData&) = delete;
    virtual ~TCPData() = default;

    std::uint8_t* bytes = nullptr;
    std::uint64_t length = 0;      // to send, or the room to receive into
    std::uint64_t transferred = 0; // sent or received, set by the completion
    std::shared_ptr<void> owner;
};

} // namespace zebbase
