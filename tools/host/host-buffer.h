// A host buffer object with its writer and readers: bytes that the proxy appends and its parsers read back. They
// answer QueryInterface for IUnknown only. A buffer may be written and read from any thread; its lock guards the
// bytes, and each reader keeps its own position.
#pragma once

#include <mutex>
#include <vector>

#include "comkit/object.h"
#include "host/host-faults.h"
#include "ombvopen.h"

namespace host {

// An interface of the host's that its objects don't answer QueryInterface for: the proxy reaches it through the
// IUnknown that the host hands out.
template <class Interface>
struct Unqueried : Interface {
    using ComkitIds = comkit::Ids<>;
};

class Buffer : public comkit::FreeThreadedObject<Buffer, Unqueried<IOpenBuffer>> {
public:
    explicit Buffer(FaultsPtr faults);

    HRESULT STDMETHODCALLTYPE GetReader(IOpenBufferReader** reader) override;
    HRESULT STDMETHODCALLTYPE GetWriter(IOpenBufferWriter** writer) override;
    HRESULT STDMETHODCALLTYPE GetSize(LONG* size) override;

    std::vector<BYTE> Bytes() const;

    // Used by the buffer's readers and writers.
    long Append(const BYTE* data, long size);
    bool WriteAt(long offset, const BYTE* data, long size);
    long CopyOut(long position, BYTE* data, long size) const;
    const BYTE* At(long position, long* available) const;
    Fault NextFault() { return m_faults->Next(); }

private:
    FaultsPtr m_faults;
    mutable std::mutex m_mutex;
    std::vector<BYTE> m_bytes;
};

} // namespace host
