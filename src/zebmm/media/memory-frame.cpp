/*
 * Keeps frame payloads in a byte vector and reads them back through a forward-only reader.
 * MemoryFrameFactory makes a MemoryFrame, whose constructor gives it an empty buffer; Append and
 * WriteAt change that buffer, and ReadFrameBytes copies it out through a new reader. Each reader
 * has its own position and shares ownership of the buffer, so it stays usable after the frame has
 * released its data.
 */
#include "zebmm/media/memory-frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zebmm {
namespace {

// A reader over bytes that its buffer keeps alive, as strict as the host's: it never moves backwards or jumps.
class ForwardReader final : public zebbase::io::IReadableRawDataStream,
                            public zebbase::io::IRandomAccessRawDataStream,
                            public zebbase::io::ISyncStreamStatus {
public:
    explicit ForwardReader(std::shared_ptr<const MemoryFrameBuffer> buffer) : m_buffer(std::move(buffer)) {}

    std::size_t Read(void* destination, std::size_t count) override
    {
        // Limiting the count keeps the position from passing the end, on which the subtraction in
        // GetAvailable depends.
        const auto n = std::min<std::size_t>(count, GetAvailable());
        if (n > 0)
            std::memcpy(destination, Bytes().data() + m_position, n);
        m_position += n;
        return n;
    }
    // The pointer leads into the vector, so an Append that makes the vector grow can leave it
    // dangling.
    const std::uint8_t* GetReadPointer() const override { return Bytes().data() + m_position; }
    std::size_t GetAvailable() const override { return Bytes().size() - m_position; }
    void Skip(std::size_t count) override { m_position += std::min<std::size_t>(count, GetAvailable()); }

    bool Forward(std::uint64_t) override { Refuse("Forward"); }
    bool Reverse(std::uint64_t) override { Refuse("Reverse"); }
    bool Seek(std::uint64_t) override { Refuse("Seek"); }
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetSize() const override { return Bytes().size(); }

    bool IsEof() const override { return GetAvailable() == 0; }
    bool IsInvalid() const override { return false; }
    bool HasFailed() const override { return false; }

private:
    [[noreturn]] static void Refuse(const char* operation)
    {
        std::fprintf(stderr, "Invalid operation! A frame reader cannot %s\n", operation);
        std::abort();
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_buffer->bytes; }

    std::shared_ptr<const MemoryFrameBuffer> m_buffer;
    std::size_t m_position = 0;
};

} // namespace

zebbase::io::ReaderPtr MemoryFrameBuffer::CreateReadableStream() const
{
    // shared_from_this needs a buffer that a shared_ptr already owns, as the MemoryFrame
    // constructor arranges; otherwise it throws.
    return std::make_shared<ForwardReader>(shared_from_this());
}

MemoryFrame::MemoryFrame(std::uint64_t writeLimit) : m_writeLimit(writeLimit)
{
    data = std::make_shared<MemoryFrameBuffer>();
}

bool MemoryFrame::Append(const void* bytes, std::uint64_t size)
{
    auto* buffer = static_cast<MemoryFrameBuffer*>(data.get());
    // The first comparison keeps the subtraction from wrapping. With a limit of 100 and 90 bytes
    // held, 10 more pass and 11 are refused.
    if (!buffer || size > m_writeLimit || buffer->bytes.size() > m_writeLimit - size)
        return false;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    buffer->bytes.insert(buffer->bytes.end(), first, first + size);
    len += size;
    return true;
}

bool MemoryFrame::WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size)
{
    auto* buffer = static_cast<MemoryFrameBuffer*>(data.get());
    // Written as a subtraction so that offset + size cannot overflow. With 10 bytes held, offset 8
    // takes 2 bytes but not 3; the buffer never grows here.
    if (!buffer || offset > buffer->bytes.size() || size > buffer->bytes.size() - offset)
        return false;
    std::memcpy(buffer->bytes.data() + offset, bytes, size);
    return true;
}

std::vector<std::uint8_t> MemoryFrame::Bytes() const
{
    return ReadFrameBytes(*this);
}

std::shared_ptr<AppendableEncodedFrame> MemoryFrameFactory::CreateFrame()
{
    if (refuseFrames)
        return nullptr;
    // Refused calls are not counted.
    ++framesMade;
    return std::make_shared<MemoryFrame>(writeLimit);
}

std::vector<std::uint8_t> ReadFrameBytes(const EncodedFrame& frame)
{
    std::vector<std::uint8_t> bytes;
    if (!frame.data)
        return bytes;
    const auto reader = frame.data->CreateReadableStream();
    bytes.resize(frame.data->GetSize());
    // The second resize cuts the result to what the reader really delivered.
    bytes.resize(reader->Read(bytes.data(), bytes.size()));
    return bytes;
}

} // namespace zebmm
