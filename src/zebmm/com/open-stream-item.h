// One frame of a live stream as the host receives it: its media identifier, three times, its kind and priority, and
// the host buffer object with its bytes. Filled once right after it is made, then only read, from any thread. Two are
// made for every video frame, so they live in slots that the next ones take once the host has released them.
#pragma once

#include <memory>

#include "comkit/object.h"
#include "comkit/slots.h"
#include "stream-items.h"
#include "zebbase/base/instance-trackable.h"
#include "zebbase/time/time.h"
#include "zebmm/media/encoded-frame.h"

namespace zebmm::com {

class COpenStreamItem
    : public comkit::FreeThreadedObject<COpenStreamItem, IStreamItem, IStreamItem2, IStreamItem3, IStreamItem4>,
      public zebbase::InstanceTrackable<COpenStreamItem>,
      public comkit::SlotAllocated<COpenStreamItem, 1024> {
public:
    // Frame kinds as the host reads them.
    static constexpr ULONG kIndependent = 1;
    static constexpr ULONG kPredicted = 2;
    static constexpr ULONG kBidirectional = 4;
    static constexpr ULONG kGap = 0;
    static constexpr ULONG kAfterLoss = 0x10000;

    // From a frame. A frame without a host buffer gives an item without payload; a frame type of no kind gives kind 0.
    void Init(const std::shared_ptr<EncodedFrame>& frame);
    // From an object of the proxy's own making; an undefined arrival time becomes now.
    void Init(zebbase::Time first, zebbase::Time arrival, const GUID& mediaId, IUnknown* payload);
    // The data stream's overrides of the frame's times.
    void SetFirstTime(zebbase::Time time) noexcept { m_first = time; }
    void SetSecondTime(zebbase::Time time) noexcept { m_second = time; }

    HRESULT STDMETHODCALLTYPE GetMediaId(GUID* id) override;
    HRESULT STDMETHODCALLTYPE GetFirstTime(DATE* time) override;
    HRESULT STDMETHODCALLTYPE GetArrivalTime(DATE* time) override;
    HRESULT STDMETHODCALLTYPE GetFrameKind(ULONG* kind) override;
    HRESULT STDMETHODCALLTYPE GetPriority(ULONG* priority) override;
    HRESULT STDMETHODCALLTYPE GetPayload(IUnknown** payload) override;
    HRESULT STDMETHODCALLTYPE GetSecondTime(DATE* time) override;
    HRESULT STDMETHODCALLTYPE GetFirstTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty) override;
    HRESULT STDMETHODCALLTYPE GetArrivalTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty) override;
    HRESULT STDMETHODCALLTYPE GetSecondTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty) override;

private:
    static ULONG KindOf(std::uint32_t frameType) noexcept;

    zebbase::Time m_first;
    zebbase::Time m_second;
    zebbase::Time m_arrival;
    GUID m_mediaId{};
    ULONG m_kind = 0;
    ULONG m_priority = 0;
    comkit::Ptr<IUnknown> m_payload;
};

} // namespace zebmm::com
