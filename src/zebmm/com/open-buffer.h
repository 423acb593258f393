// A frame's bytes as they lie in a host buffer object, and the forward-only reader through which the proxy's parsers
// read them back. The host's counts are never trusted: each is cleared before the call and checked after it, and a
// failing host call ends the reader's bytes and sets HasFailed. One thread at a time uses a buffer and its readers.
#pragma once

#include "comkit/ptr.h"
#include "ombvopen.h"
#include "zebmm/media/encoded-frame.h"

namespace zebmm::com {

class OpenBuffer final : public IFrameBuffer {
public:
    // The host buffer object as the host's core handed it over; the buffer keeps its own reference.
    explicit OpenBuffer(IOpenBuffer* buffer) : m_buffer(buffer) {}

    zebbase::io::ReaderPtr CreateReadableStream() const override;
    // The host's byte count; 0 when the host can't tell.
    std::uint64_t GetSize() const override;

private:
    comkit::Ptr<IOpenBuffer> m_buffer;
};

class OpenBufferReadableStream final : public zebbase::io::IReadableRawDataStream,
                                       public zebbase::io::IRandomAccessRawDataStream,
                                       public zebbase::io::ISyncStreamStatus {
public:
    explicit OpenBufferReadableStream(IOpenBuffer* buffer);

    std::size_t Read(void* buffer, std::size_t count) override;
    const std::uint8_t* GetReadPointer() const override;
    std::size_t GetAvailable() const override;
    void Skip(std::size_t count) override;

    // The host's reader only moves forward.
    bool Forward(std::uint64_t) override { return false; }
    bool Reverse(std::uint64_t) override { return false; }
    bool Seek(std::uint64_t) override { return false; }
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetSize() const override { return m_size; }

    bool IsEof() const override { return GetAvailable() == 0; }
    bool IsInvalid() const override { return false; }
    bool HasFailed() const override { return m_failed; }

private:
    // The unread bytes as the host's Peek gives them, or none after a failure.
    std::pair<const std::uint8_t*, std::size_t> Peek() const;

    comkit::Ptr<IOpenBufferReader> m_reader;
    std::uint64_t m_position = 0;
    std::uint64_t m_size = 0;
    mutable bool m_failed = false;
};

} // namespace zebmm::com
