// One of a data stream's three live streams (audio, video, or the companion records of video frames): the host starts
// and stops it, asks it for a key frame, and receives its stream items on its sinks. Any thread; its count is atomic
// and it reaches its data stream only while that one lives.
#pragma once

#include <atomic>

#include "comkit/connection-point.h"
#include "comkit/object.h"
#include "ombvopen.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class DataStream;

class LiveStream
    : public comkit::FreeThreadedObject<LiveStream, IOpenLiveStream2, comkit::ConnectionPointContainer<LiveStream>> {
public:
    LiveStream(DataStream* stream, const GUID& kind);
    ~LiveStream() override;

    // E_UNEXPECTED once the data stream is gone, and a start while the core is stopped. A stop without a start does
    // nothing.
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    // E_UNEXPECTED while not started.
    HRESULT STDMETHODCALLTYPE RequestKeyFrame() override;
    HRESULT STDMETHODCALLTYPE GetKind(GUID* kind) override;
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }

    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_sinks : nullptr; }

    bool IsStarted() const noexcept { return m_count.load() > 0; }
    // Fires the items on every sink; on the packet's pool thread.
    void Fire(IOpenStreamItems* items);

private:
    comkit::Weak<DataStream> m_stream;
    const GUID m_kind;
    std::atomic<LONG> m_count{0};
    comkit::ConnectionPoint<IOpenLiveStreamEvents2> m_sinks{*this, IID_IOpenLiveStreamEvents2};
    zebmm::com::ComHelper<LiveStream> m_helper{this};
};

} // namespace onviftqv
