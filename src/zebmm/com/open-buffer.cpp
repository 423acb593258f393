#include "zebmm/com/open-buffer.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace zebmm::com {
namespace {

// The host takes and gives 32-bit counts.
LONG HostCount(std::size_t count) noexcept
{
    return static_cast<LONG>(std::min<std::size_t>(count, LONG_MAX));
}

} // namespace

zebbase::io::ReaderPtr OpenBuffer::CreateReadableStream() const
{
    return std::make_shared<OpenBufferReadableStream>(m_buffer.Get());
}

std::uint64_t OpenBuffer::GetSize() const
{
    LONG size = 0;
    if (!m_buffer || FAILED(m_buffer->GetSize(&size)) || size < 0)
        return 0;
    return static_cast<std::uint64_t>(size);
}

OpenBufferReadableStream::OpenBufferReadableStream(IOpenBuffer* buffer)
{
    LONG size = 0;
    if (!buffer || FAILED(buffer->GetReader(m_reader.Put())) || !m_reader || FAILED(buffer->GetSize(&size)) ||
        size < 0) {
        m_reader.Reset();
        m_failed = true;
        return;
    }
    m_size = static_cast<std::uint64_t>(size);
}

std::size_t OpenBufferReadableStream::Read(void* buffer, std::size_t count)
{
    if (!m_reader || m_failed || count == 0)
        return 0;
    const LONG asked = HostCount(count);
    LONG read = 0;
    if (FAILED(m_reader->Read(static_cast<BYTE*>(buffer), asked, &read)) || read < 0 || read > asked) {
        m_failed = true;
        return 0;
    }
    m_position += static_cast<std::uint64_t>(read);
    return static_cast<std::size_t>(read);
}

std::pair<const std::uint8_t*, std::size_t> OpenBufferReadableStream::Peek() const
{
    if (!m_reader || m_failed)
        return {nullptr, 0};
    const BYTE* data = nullptr;
    LONG available = 0;
    if (FAILED(m_reader->Peek(&data, &available)) || available < 0 || (available > 0 && !data)) {
        m_failed = true;
        return {nullptr, 0};
    }
    return {data, static_cast<std::size_t>(available)};
}

const std::uint8_t* OpenBufferReadableStream::GetReadPointer() const
{
    return Peek().first;
}

std::size_t OpenBufferReadableStream::GetAvailable() const
{
    return Peek().second;
}

void OpenBufferReadableStream::Skip(std::size_t count)
{
    const LONG skipped = HostCount(std::min(count, GetAvailable())); // stops at the end
    if (skipped == 0)
        return;
    if (FAILED(m_reader->Skip(skipped))) {
        m_failed = true;
        return;
    }
    m_position += static_cast<std::uint64_t>(skipped);
}

} // namespace zebmm::com
