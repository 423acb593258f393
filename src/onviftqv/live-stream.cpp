#include "onviftqv/live-stream.h"

#include "onviftqv/core.h"
#include "onviftqv/data-stream.h"

namespace onviftqv {

LiveStream::LiveStream(DataStream* stream, const GUID& kind) : m_stream(stream), m_kind(kind) {}

LiveStream::~LiveStream()
{
    m_sinks.Clear();
}

HRESULT LiveStream::Start()
{
    const auto stream = m_stream.Lock();
    if (!stream || !TheCore().IsStarted())
        return E_UNEXPECTED;
    m_count.fetch_add(1);
    const HRESULT started = comkit::Guard([&] { stream->StartInternal(); });
    if (FAILED(started))
        m_count.fetch_sub(1); // refused by a shut-down that has begun
    return started;
}

HRESULT LiveStream::Stop()
{
    const auto stream = m_stream.Lock();
    if (!stream)
        return E_UNEXPECTED;
    LONG count = m_count.load();
    do {
        if (count <= 0)
            return S_OK; // an unpaired stop
    } while (!m_count.compare_exchange_weak(count, count - 1));
    return comkit::Guard([&] { stream->StopInternal(); });
}

HRESULT LiveStream::RequestKeyFrame()
{
    const auto stream = m_stream.Lock();
    if (!stream || m_count.load() <= 0)
        return E_UNEXPECTED;
    return comkit::Guard([&] { stream->RequestKeyItem(); });
}

HRESULT LiveStream::GetKind(GUID* kind)
{
    if (!kind)
        return E_POINTER;
    *kind = m_kind;
    return S_OK;
}

void LiveStream::Fire(IOpenStreamItems* items)
{
    const comkit::Ptr<IOpenLiveStream2> keep(this);
    m_sinks.Fire(
        [&](IOpenLiveStreamEvents2* sink) { return sink->OnItems(static_cast<IOpenLiveStream2*>(this), items); });
}

} // namespace onviftqv
