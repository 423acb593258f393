// The host's core interface: its clock, the data streams the proxy hands it, and the buffers it makes for frames.
// Any thread may call it; its lock guards the lists of buffers and streams. For each data stream it gives back an
// object of its own (host::Stream), and remembers only that object's address: a stream holds the core, so holding the
// streams would keep both for ever. Tests keep every buffer made, to read it back; a host that runs for long keeps
// none.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comkit/object.h"
#include "host/host-buffer.h"
#include "host/host-faults.h"
#include "ombvopen.h"

namespace host {

class Core : public comkit::FreeThreadedObject<Core, IOpenCore> {
public:
    enum class MadeBuffers { Kept, Forgotten };
    explicit Core(FaultsPtr faults = std::make_shared<Faults>(), MadeBuffers made = MadeBuffers::Kept);

    // The host's logger provider, which a query of the core answers once it is set; none by default.
    void SetLoggerProvider(comkit::Ptr<IOpenLoggerProvider> provider) { m_loggerProvider = std::move(provider); }
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!m_loggerProvider || !IsEqualIID(iid, __uuidof(IOpenLoggerProvider)))
            return E_NOINTERFACE;
        return m_loggerProvider->QueryInterface(iid, out);
    }

    // 90 kHz ticks since 2000-01-01 UTC: 90 counts a millisecond.
    HRESULT STDMETHODCALLTYPE GetClock(LONGLONG* count, ULONG* countsPerMs, LONGLONG* unused) override;
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataStream(IUnknown* stream, IUnknown** hostObject) override;
    HRESULT STDMETHODCALLTYPE CreateBuffer(IUnknown** buffer) override;

    // From now on the core refuses every data stream with this failure; S_OK takes them again.
    void RefuseDataStreams(HRESULT code) { m_refusal.store(code); }

    const FaultsPtr& Plan() const { return m_faults; }
    std::vector<comkit::Ptr<Buffer>> Buffers() const;
    std::size_t DataStreams() const;
    // Whether the pointer is the IDataStream of an object that this core gave back for a data stream.
    bool Made(IDataStream* stream) const;

private:
    FaultsPtr m_faults;
    const bool m_keepBuffers;
    comkit::Ptr<IOpenLoggerProvider> m_loggerProvider; // set before the core is shared
    std::atomic<HRESULT> m_refusal{S_OK};
    mutable std::mutex m_mutex;
    std::vector<comkit::Ptr<Buffer>> m_buffers; // every buffer made, when they are kept
    std::vector<std::uintptr_t> m_handedOut;    // the addresses of the objects given back for data streams
};

} // namespace host
