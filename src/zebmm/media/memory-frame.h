// Frames held in the proxy's own memory, for tests, benchmarks and tools that run without a host. The factory can be
// told to refuse frames or writes, as a host might. Its frames belong to one thread at a time; the factory's settings
// are set before use and not changed while frames are made.
#pragma once

#include "zebmm/media/encoded-frame.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace zebmm {

class MemoryFrameBuffer final : public IFrameBuffer, public std::enable_shared_from_this<MemoryFrameBuffer> {
public:
    // The reader moves only forward, like the host's: a Seek, Forward or Reverse on it ends the process.
    zebbase::io::ReaderPtr CreateReadableStream() const override;
    std::uint64_t GetSize() const override { return bytes.size(); }

    std::vector<std::uint8_t> bytes;
};

class MemoryFrame final : public AppendableEncodedFrame {
public:
    explicit MemoryFrame(std::uint64_t writeLimit);

    bool Append(const void* bytes, std::uint64_t size) override;
    bool WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size) override;

    // Empty once the frame's data was released.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::uint64_t m_writeLimit;
};

class MemoryFrameFactory final : public IEncodedFrameFactory {
public:
    std::shared_ptr<AppendableEncodedFrame> CreateFrame() override;

    // Appends that would take a frame beyond this many bytes fail and write nothing.
    std::uint64_t writeLimit = std::numeric_limits<std::uint64_t>::max();
    // CreateFrame gives no frame while this is set.
    bool refuseFrames = false;
    std::uint64_t framesMade = 0;
};

// The bytes of any frame, read through its buffer's reader; empty when the frame has none.
std::vector<std::uint8_t> ReadFrameBytes(const EncodedFrame& frame);

} // namespace zebmm
