// A frame whose bytes go straight into a host buffer object, which later travels to the host inside a stream item.
// A write counts as done only when the host took all its bytes; len counts the bytes the host reports it took. One
// thread at a time uses a frame. A frame and the view of its buffer live in slots that the next frame's take.
#pragma once

#include <memory>

#include "comkit/ptr.h"
#include "ombvopen.h"
#include "zebmm/media/encoded-frame.h"

namespace zebmm::com {

class OMBVAppendableEncodedFrame final : public AppendableEncodedFrame {
public:
    // A frame over the buffer, or none when the buffer is missing or gives no writer.
    static std::shared_ptr<OMBVAppendableEncodedFrame> Create(IUnknown* hostBuffer);

    bool Append(const void* bytes, std::uint64_t size) override;
    bool WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size) override;

    // The host buffer object, for the stream item that carries the frame.
    IUnknown* HostBuffer() const noexcept { return m_buffer.Get(); }

private:
    struct Token {};

public:
    OMBVAppendableEncodedFrame(Token, comkit::Ptr<IOpenBuffer> buffer, comkit::Ptr<IOpenBufferWriter> writer);

private:
    comkit::Ptr<IOpenBuffer> m_buffer;
    comkit::Ptr<IOpenBufferWriter> m_writer;
};

} // namespace zebmm::com
