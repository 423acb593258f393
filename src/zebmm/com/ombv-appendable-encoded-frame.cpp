#include "zebmm/com/ombv-appendable-encoded-frame.h"

#include <climits>

#include "comkit/slots.h"
#include "zebmm/com/open-buffer.h"

namespace zebmm::com {
namespace {

// A stream has a frame or two in the making at a time, and its view.
constexpr std::uint32_t kFrameSlots = 256;

} // namespace

std::shared_ptr<OMBVAppendableEncodedFrame> OMBVAppendableEncodedFrame::Create(IUnknown* hostBuffer)
{
    if (!hostBuffer)
        return nullptr;
    // The host's core hands out its buffer objects as IUnknown; they are its buffer interface as they come.
    comkit::Ptr<IOpenBuffer> buffer(static_cast<IOpenBuffer*>(hostBuffer));
    comkit::Ptr<IOpenBufferWriter> writer;
    if (FAILED(buffer->GetWriter(writer.Put())) || !writer)
        return nullptr;
    return std::allocate_shared<OMBVAppendableEncodedFrame>(
        comkit::SlotAllocator<OMBVAppendableEncodedFrame, kFrameSlots>(), Token{}, std::move(buffer),
        std::move(writer));
}

OMBVAppendableEncodedFrame::OMBVAppendableEncodedFrame(Token, comkit::Ptr<IOpenBuffer> buffer,
                                                       comkit::Ptr<IOpenBufferWriter> writer)
    : m_buffer(std::move(buffer)), m_writer(std::move(writer))
{
    data = std::allocate_shared<OpenBuffer>(comkit::SlotAllocator<OpenBuffer, kFrameSlots>(), m_buffer.Get());
}

bool OMBVAppendableEncodedFrame::Append(const void* bytes, std::uint64_t size)
{
    if (size > LONG_MAX)
        return false;
    LONG written = 0;
    const HRESULT code = m_writer->Append(static_cast<const BYTE*>(bytes), static_cast<LONG>(size), &written);
    if (FAILED(code) || written < 0 || static_cast<std::uint64_t>(written) > size)
        return false; // a failed call's count means nothing
    len += static_cast<std::uint64_t>(written);
    return static_cast<std::uint64_t>(written) == size;
}

bool OMBVAppendableEncodedFrame::WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size)
{
    if (offset > LONG_MAX || size > LONG_MAX)
        return false;
    LONG written = 0;
    const HRESULT code = m_writer->WriteAt(static_cast<LONG>(offset), static_cast<const BYTE*>(bytes),
                                           static_cast<LONG>(size), &written);
    return SUCCEEDED(code) && static_cast<std::uint64_t>(written) == size;
}

} // namespace zebmm::com
