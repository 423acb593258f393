/*
 * Keeps frame bytes in one vector and serves them through separate Reader and Writer objects, each
 * holding a reference that keeps its Buffer alive. Each interface call first draws one number from
 * the shared fault plan, then works through the plain methods of Buffer, which take the lock
 * themselves. The bytes are only appended or overwritten, so the buffer never shrinks and a
 * reader's position stays within it.
 */
#include "host/host-buffer.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// A failing call leaves garbage in its count; a short one does half of what it was asked.
HRESULT Misbehave(Fault fault, LONG* count, LONG& size)
{
    if (fault == Fault::Fail) {
        *count = kGarbageCount;
        return E_FAIL;
    }
    // A short call still succeeds, so the count alone reveals it: a size of 7 becomes 3, and a
    // size of 1 becomes 0.
    if (fault == Fault::Short)
        size /= 2;
    return S_OK;
}

class Writer : public comkit::FreeThreadedObject<Writer, Unqueried<IOpenBufferWriter>> {
public:
    explicit Writer(comkit::Ptr<Buffer> buffer) : m_buffer(std::move(buffer)) {}

    HRESULT STDMETHODCALLTYPE Append(const BYTE* data, LONG size, LONG* written) override
    {
        if (const HRESULT code = Misbehave(m_buffer->NextFault(), written, size); FAILED(code))
            return code;
        *written = m_buffer->Append(data, size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteAt(LONG offset, const BYTE* data, LONG size, LONG* written) override
    {
        if (const HRESULT code = Misbehave(m_buffer->NextFault(), written, size); FAILED(code))
            return code;
        // The bounds check sees the size after any halving: 8 bytes at offset 4 of an 8-byte
        // buffer are refused, but a short fault makes them 4, which fit. A refusal leaves the
        // count unset.
        if (!m_buffer->WriteAt(offset, data, size))
            return E_INVALIDARG;
        *written = size;
        return S_OK;
    }

private:
    comkit::Ptr<Buffer> m_buffer;
};

class Reader : public comkit::FreeThreadedObject<Reader, Unqueried<IOpenBufferReader>> {
public:
    explicit Reader(comkit::Ptr<Buffer> buffer) : m_buffer(std::move(buffer)) {}

    HRESULT STDMETHODCALLTYPE Read(BYTE* data, LONG size, LONG* read) override
    {
        if (const HRESULT code = Misbehave(m_buffer->NextFault(), read, size); FAILED(code))
            return code;
        *read = m_buffer->CopyOut(m_position, data, size);
        // Advances by what was copied, not by what was asked: at position 6 of 10 bytes, a read of
        // 8 copies 4, and the next one gives 0 with S_OK.
        m_position += *read;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Peek(const BYTE** data, LONG* available) override
    {
        switch (m_buffer->NextFault()) {
        case Fault::Fail:
            *available = kGarbageCount;
            return E_FAIL;
        // A peek has no size to halve, so a short fault acts as none, though it has used up its
        // call number.
        case Fault::Short:
        case Fault::None:
            break;
        }
        *data = m_buffer->At(m_position, available);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(LONG count) override
    {
        if (m_buffer->NextFault() == Fault::Fail)
            return E_FAIL;
        long available = 0;
        m_buffer->At(m_position, &available);
        // A refused skip leaves the position where it was; a count equal to the bytes available
        // moves it exactly to the end.
        if (count < 0 || count > available)
            return E_INVALIDARG;
        m_position += count;
        return S_OK;
    }

private:
    comkit::Ptr<Buffer> m_buffer;
    long m_position = 0;
};

} // namespace

Buffer::Buffer(FaultsPtr faults) : m_faults(std::move(faults)) {}

HRESULT Buffer::GetReader(IOpenBufferReader** reader)
{
    *reader = nullptr;
    if (m_faults->Next() == Fault::Fail)
        return E_FAIL;
    return comkit::Guard(
        [&] { *reader = static_cast<IOpenBufferReader*>(comkit::Make<Reader>(comkit::Ptr<Buffer>(this)).Detach()); });
}

HRESULT Buffer::GetWriter(IOpenBufferWriter** writer)
{
    *writer = nullptr;
    if (m_faults->Next() == Fault::Fail)
        return E_FAIL;
    return comkit::Guard(
        [&] { *writer = static_cast<IOpenBufferWriter*>(comkit::Make<Writer>(comkit::Ptr<Buffer>(this)).Detach()); });
}

HRESULT Buffer::GetSize(LONG* size)
{
    if (m_faults->Next() == Fault::Fail) {
        *size = kGarbageCount;
        return E_FAIL;
    }
    const std::scoped_lock lock(m_mutex);
    *size = static_cast<LONG>(m_bytes.size());
    return S_OK;
}

std::vector<BYTE> Buffer::Bytes() const
{
    const std::scoped_lock lock(m_mutex);
    return m_bytes;
}

long Buffer::Append(const BYTE* data, long size)
{
    // Returns before data is touched, so an empty append may pass a null pointer.
    if (size <= 0)
        return 0;
    const std::scoped_lock lock(m_mutex);
    m_bytes.insert(m_bytes.end(), data, data + size);
    return size;
}

bool Buffer::WriteAt(long offset, const BYTE* data, long size)
{
    const std::scoped_lock lock(m_mutex);
    // The signs are checked before the cast, and the sum is made in size_t, where two non-negative
    // longs can't overflow. Writing never extends the buffer.
    if (offset < 0 || size < 0 || static_cast<std::size_t>(offset) + size > m_bytes.size())
        return false;
    std::copy(data, data + size, m_bytes.begin() + offset);
    return true;
}

long Buffer::CopyOut(long position, BYTE* data, long size) const
{
    const std::scoped_lock lock(m_mutex);
    const long left = static_cast<long>(m_bytes.size()) - position;
    // The inner max keeps the upper bound from falling below 0, which clamp requires; a negative
    // size copies nothing.
    const long count = std::clamp(size, 0L, std::max(left, 0L));
    if (count > 0)
        std::memcpy(data, m_bytes.data() + position, count);
    return count;
}

const BYTE* Buffer::At(long position, long* available) const
{
    const std::scoped_lock lock(m_mutex);
    *available = std::max(static_cast<long>(m_bytes.size()) - position, 0L);
    return m_bytes.data() + position;
}

} // namespace host
