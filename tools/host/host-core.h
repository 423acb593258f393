// The host's core interface: its clock, the data streams the proxy hands it, and the buffers it makes for frames.
// Any thread may call it; its lock guards the list of data streams.
#pragma once

#include <mutex>
#include <vector>

#include "comkit/object.h"
#include "host/host-buffer.h"
#include "host/host-faults.h"
#include "ombvopen.h"

namespace host {

class Core : public comkit::FreeThreadedObject<Core, IOpenCore> {
public:
    explicit Core(FaultsPtr faults = std::make_shared<Faults>());

    // Milliseconds since the process started, one count per millisecond.
    HRESULT STDMETHODCALLTYPE GetClock(LONGLONG* count, ULONG* countsPerMs, LONGLONG* unused) override;
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataStream(IUnknown* stream) override;
    HRESULT STDMETHODCALLTYPE CreateBuffer(IUnknown** buffer) override;

    const FaultsPtr& Plan() const { return m_faults; }
    std::vector<comkit::Ptr<Buffer>> Buffers() const;
    std::size_t DataStreams() const;

private:
    FaultsPtr m_faults;
    mutable std::mutex m_mutex;
    std::vector<comkit::Ptr<Buffer>> m_buffers; // every buffer made, for the tests to read back
    std::vector<comkit::Ptr<IUnknown>> m_streams;
};

} // namespace host
