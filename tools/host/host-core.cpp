/*
 * Gives the proxy a clock, stream objects and frame buffers. The buffers share the core's fault
 * plan, so one numbering runs through CreateBuffer and the later calls on what it made; clock and
 * stream calls take no number. Streams can be refused by a stored failure code instead.
 */
#include "host/host-core.h"

#include <algorithm>

#include "host/host-stream.h"

namespace host {

Core::Core(FaultsPtr faults, MadeBuffers made) : m_faults(std::move(faults)), m_keepBuffers(made == MadeBuffers::Kept)
{}

HRESULT Core::GetClock(LONGLONG* count, ULONG* countsPerMs, LONGLONG* unused)
{
    if (!count || !countsPerMs || !unused)
        return E_POINTER;
    // 90 kHz ticks since 2000-01-01 00:00 UTC, from the system's time in 100 ns units since 1601.
    constexpr ULONGLONG kFrom1601To2000 = 125911584000000000ull;
    constexpr ULONGLONG kUnitsPerMs = 10000;
    constexpr ULONG kTicksPerMs = 90;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The remainder keeps the part below a millisecond: 25,000 units are 2.5 ms, giving 2 * 90 +
    // 5,000 * 90 / 10,000 = 225 ticks.
    const ULONGLONG since2000 = ((ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime) - kFrom1601To2000;
    *count = static_cast<LONGLONG>(since2000 / kUnitsPerMs * kTicksPerMs +
                                   since2000 % kUnitsPerMs * kTicksPerMs / kUnitsPerMs);
    *countsPerMs = kTicksPerMs;
    *unused = 0;
    return S_OK;
}

HRESULT Core::AddDataStream(IUnknown* stream, IUnknown** hostObject)
{
    if (!stream || !hostObject)
        return E_POINTER;
    *hostObject = nullptr;
    if (const HRESULT refusal = m_refusal.load(); FAILED(refusal))
        return refusal;
    return comkit::Guard([&] {
        auto made = comkit::Make<Stream>(stream);
        const std::scoped_lock lock(m_mutex);
        // The cast picks the IDataStream base, the same pointer that Made compares. If push_back
        // throws, made still owns the stream and the caller's pointer is still null.
        m_handedOut.push_back(reinterpret_cast<std::uintptr_t>(static_cast<IDataStream*>(made.Get())));
        *hostObject = made->Identity();
        made.Detach();
    });
}

bool Core::Made(IDataStream* stream) const
{
    const std::scoped_lock lock(m_mutex);
    return std::find(m_handedOut.begin(), m_handedOut.end(), reinterpret_cast<std::uintptr_t>(stream)) !=
           m_handedOut.end();
}

HRESULT Core::CreateBuffer(IUnknown** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    if (m_faults->Next() == Fault::Fail)
        return E_FAIL;
    return comkit::Guard([&] {
        auto made = comkit::Make<Buffer>(m_faults);
        if (m_keepBuffers) {
            const std::scoped_lock lock(m_mutex);
            // The list takes a reference of its own, since Detach below gives the first one to the
            // caller.
            m_buffers.push_back(made);
        }
        *buffer = static_cast<IOpenBuffer*>(made.Detach());
    });
}

std::vector<comkit::Ptr<Buffer>> Core::Buffers() const
{
    const std::scoped_lock lock(m_mutex);
    return m_buffers;
}

std::size_t Core::DataStreams() const
{
    const std::scoped_lock lock(m_mutex);
    return m_handedOut.size();
}

} // namespace host
