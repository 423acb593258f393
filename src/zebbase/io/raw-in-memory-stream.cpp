#include "zebbase/io/raw-in-memory-stream.h"

#include <algorithm>
#include <cstring>

namespace zebbase::io {

ReaderPtr RawInMemoryStream::CreateReader(const void* data, std::uint64_t size)
{
    // The reader's view never writes, so the block may be constant.
    return ReaderWriterPtr(
        std::make_shared<RawInMemoryStream>(static_cast<std::uint8_t*>(const_cast<void*>(data)), size));
}

ReaderWriterPtr RawInMemoryStream::CreateReaderWriter(void* data, std::uint64_t size)
{
    return std::make_shared<RawInMemoryStream>(static_cast<std::uint8_t*>(data), size);
}

bool RawInMemoryStream::Advance(std::uint64_t count)
{
    if (!Unlimited() && count > Left()) {
        m_position = std::max(m_position, m_size);
        m_atEnd = true;
        return false;
    }
    m_position += count;
    m_atEnd = false;
    return true;
}

std::size_t RawInMemoryStream::Read(void* buffer, std::size_t count)
{
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, Left()));
    if (n > 0)
        std::memcpy(buffer, m_begin + m_position, n);
    m_position += n;
    m_atEnd = n < count || m_size == 0;
    return n;
}

std::size_t RawInMemoryStream::GetAvailable() const
{
    return static_cast<std::size_t>(Left());
}

void RawInMemoryStream::Skip(std::size_t count)
{
    // A reader has no unlimited block: with size 0 there is nothing to skip.
    if (Unlimited()) {
        m_atEnd = true;
        return;
    }
    Advance(count);
}

std::size_t RawInMemoryStream::Write(const void* data, std::size_t count)
{
    const auto n = Unlimited() ? count : static_cast<std::size_t>(std::min<std::uint64_t>(count, Left()));
    if (n > 0)
        std::memcpy(m_begin + m_position, data, n);
    m_position += n;
    m_atEnd = n < count;
    return n;
}

std::size_t RawInMemoryStream::Reserve(std::size_t count)
{
    m_granted = static_cast<std::size_t>(std::min<std::uint64_t>(count, Left()));
    return m_granted;
}

void RawInMemoryStream::Commit(std::size_t count)
{
    m_granted = 0;
    Advance(count);
}

bool RawInMemoryStream::Forward(std::uint64_t count)
{
    return Advance(count);
}

bool RawInMemoryStream::Reverse(std::uint64_t count)
{
    if (m_position < count)
        return false;
    m_position -= count;
    return true;
}

bool RawInMemoryStream::Seek(std::uint64_t offset)
{
    if (!Unlimited() && offset > m_size) {
        m_atEnd = true;
        return false;
    }
    m_position = offset;
    m_atEnd = false;
    return true;
}

} // namespace zebbase::io
