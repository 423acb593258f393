// The stream items of one firing, as the host reads them: by index counted from 1, by count, or with an enumerator.
// Items are added before the collection is shared; its lock guards the list so that a late Add from another thread
// is safe. Enumerators hold the collection and an index, so an Add never invalidates them. Collections of a frame's
// items, and their lists of one, live in slots that the next frame's take once the host has released them.
#pragma once

#include <vector>

#include "comkit/error-info.h"
#include "comkit/lock.h"
#include "comkit/object.h"
#include "comkit/slots.h"
#include "ombvopen.h"

namespace zebmm::com {

class COpenStreamItems : public comkit::FreeThreadedObject<COpenStreamItems, IOpenStreamItems,
                                                           comkit::SupportsErrorInfo<IOpenStreamItems>>,
                         public comkit::SlotAllocated<COpenStreamItems, 1024> {
public:
    HRESULT STDMETHODCALLTYPE Item(LONG index, IStreamItem** item) override;
    HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
    HRESULT STDMETHODCALLTYPE Add(IStreamItem* item) override;
    HRESULT STDMETHODCALLTYPE Enum(IUnknown** enumerator) override;

    // Dispatch-shaped slots that follow the host's library; without it registered, they give its load failure.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, void** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, USHORT flags, void* params, VARIANT* result,
                                     void* exception, UINT* argError) override;

    // The item at a 0-based index, counted (null for an empty entry), or null past the end; for enumerators.
    comkit::Ptr<IStreamItem> At(std::size_t index) const;
    std::size_t Size() const;

private:
    static constexpr std::uint32_t kListSlots = 1024;

    mutable comkit::Lock m_mutex;
    std::vector<comkit::Ptr<IStreamItem>, comkit::SlotAllocator<comkit::Ptr<IStreamItem>, kListSlots>> m_items;
};

} // namespace zebmm::com
