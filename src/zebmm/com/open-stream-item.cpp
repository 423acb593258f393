#include "zebmm/com/open-stream-item.h"

#include "zebmm/com/coding-type.h"
#include "zebmm/com/ombv-appendable-encoded-frame.h"

namespace zebmm::com {
namespace {

HRESULT Ticks(const zebbase::Time& time, LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty) noexcept
{
    if (!ticks || !ticksPerMs || !uncertainty)
        return E_POINTER;
    *ticks = time.ticks;
    *ticksPerMs = zebbase::Time::TicksPerMillisecond;
    *uncertainty = time.uncertainty;
    return S_OK;
}

template <class T>
HRESULT Give(T* out, T value) noexcept
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

zebbase::Time ArrivalOrNow(zebbase::Time arrival)
{
    return arrival.IsUndefined() ? zebbase::Time::Now() : arrival;
}

} // namespace

ULONG COpenStreamItem::KindOf(std::uint32_t frameType) noexcept
{
    switch (frameType) {
    case eftP:
        return kPredicted;
    case eftB:
        return kBidirectional;
    case eftI:
    case eftAudio:
    case eftMeta:
        return kIndependent;
    default:
        return kGap; // the gap markers, and any type that has no kind
    }
}

void COpenStreamItem::Init(const std::shared_ptr<EncodedFrame>& frame)
{
    if (!frame)
        return;
    m_first = m_second = frame->ts;
    m_arrival = ArrivalOrNow(frame->rxTime);
    m_priority = frame->prio;
    if (const auto* hosted = dynamic_cast<const OMBVAppendableEncodedFrame*>(frame.get()))
        m_payload = hosted->HostBuffer();
    if (frame->type == eftGapStart)
        m_mediaId = CodingType::GapStart;
    else if (frame->type == eftGapEnd)
        m_mediaId = CodingType::GapEnd;
    else
        m_mediaId = CodingType::FromMediaSubType(frame->mst);
    m_kind = KindOf(frame->type) | (frame->disc ? kAfterLoss : 0);
}

void COpenStreamItem::Init(zebbase::Time first, zebbase::Time arrival, const GUID& mediaId, IUnknown* payload)
{
    m_first = m_second = first;
    m_arrival = ArrivalOrNow(arrival);
    m_mediaId = mediaId;
    m_kind = kIndependent;
    m_priority = 0;
    m_payload = payload;
}

HRESULT COpenStreamItem::GetMediaId(GUID* id)
{
    return Give(id, m_mediaId);
}

HRESULT COpenStreamItem::GetFirstTime(DATE* time)
{
    return Give(time, m_first.ToDATE());
}

HRESULT COpenStreamItem::GetArrivalTime(DATE* time)
{
    return Give(time, m_arrival.ToDATE());
}

HRESULT COpenStreamItem::GetFrameKind(ULONG* kind)
{
    return Give(kind, m_kind);
}

HRESULT COpenStreamItem::GetPriority(ULONG* priority)
{
    return Give(priority, m_priority);
}

HRESULT COpenStreamItem::GetPayload(IUnknown** payload)
{
    if (!payload)
        return E_POINTER;
    *payload = comkit::Ptr<IUnknown>(m_payload).Detach();
    return S_OK;
}

HRESULT COpenStreamItem::GetSecondTime(DATE* time)
{
    return Give(time, m_second.ToDATE());
}

HRESULT COpenStreamItem::GetFirstTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty)
{
    return Ticks(m_first, ticks, ticksPerMs, uncertainty);
}

HRESULT COpenStreamItem::GetArrivalTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty)
{
    return Ticks(m_arrival, ticks, ticksPerMs, uncertainty);
}

HRESULT COpenStreamItem::GetSecondTicks(LONGLONG* ticks, ULONG* ticksPerMs, ULONG* uncertainty)
{
    return Ticks(m_second, ticks, ticksPerMs, uncertainty);
}

} // namespace zebmm::com
