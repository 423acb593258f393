// IProvideClassInfo and IProvideClassInfo2 of the module's classes: a class's type information from the module's
// registered library, and the identifier of its default event interface, which needs no library. Any thread; no state.
#pragma once

#include <ocidl.h>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "zebmm/com/type-libraries.h"

namespace onviftqv {

// The type information of the class from the module's registered library, or the failure to load it.
inline HRESULT ModuleClassInfo(const CLSID& clsid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    using Library = zebmm::com::ModuleLibrary;
    comkit::Ptr<ITypeLib> library;
    if (const HRESULT loaded = LoadRegTypeLib(Library::Id(), Library::major, Library::minor, 0, library.Put());
        FAILED(loaded))
        return loaded;
    return library->GetTypeInfoOfGuid(clsid, info);
}

// IProvideClassInfo of a class that fires no events.
template <const CLSID& Class>
class ProvideClassInfo : public IProvideClassInfo {
public:
    using ComkitIds = comkit::Ids<IProvideClassInfo>;

    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override { return ModuleClassInfo(Class, info); }
};

template <const CLSID& Class, const IID& Events>
class ProvideClassInfo2 : public IProvideClassInfo2 {
public:
    using ComkitIds = comkit::Ids<IProvideClassInfo2, IProvideClassInfo>;

    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override { return ModuleClassInfo(Class, info); }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = GUID_NULL;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
            return E_INVALIDARG;
        *guid = Events;
        return S_OK;
    }
};

} // namespace onviftqv
