// The host's collections of device parts and certificates: filled by their creator through IOpenCollection before
// they are shared, then read through the typed interface I by index, count or enumerator. No lock: filling happens
// before sharing. Enumerators hold the collection and an index, so a later AddItem never invalidates them.
#pragma once

#include <objsafe.h>
#include <ocidl.h>

#include <string_view>
#include <vector>

#include "comkit/dispatch.h"
#include "comkit/enumerator.h"
#include "comkit/error-info.h"
#include "comkit/object.h"
#include "comkit/variant.h"
#include "ombvopen.h"
#include "rvk.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/type-libraries.h"

// MinGW's objsafe.h declares the interface without its identifier for __uuidof.
__CRT_UUID_DECL(IObjectSafety, 0xcb5bdc81, 0x93c1, 0x11cf, 0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64)

namespace zebmm::com {

// Sets the thread's error information with the file of the collection template as its source; gives E_INVALIDARG.
HRESULT SetComError(std::wstring_view description) noexcept;

// IObjectSafety of the scriptable classes: safe for untrusted callers and data.
class ObjectSafety : public IObjectSafety {
public:
    using ComkitIds = comkit::Ids<IObjectSafety>;
    static constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override;
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled) override;

private:
    DWORD m_enabled = 0;
};

// IProvideClassInfo of a class that names no class of the library: it gives the library's answer for the null id.
template <class Library>
class ProvideClassInfo : public IProvideClassInfo {
public:
    using ComkitIds = comkit::Ids<IProvideClassInfo>;
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        comkit::Ptr<ITypeLib> library;
        if (const HRESULT loaded = LoadRegTypeLib(Library::Id(), Library::major, Library::minor, 0, library.Put());
            FAILED(loaded))
            return loaded;
        return library->GetTypeInfoOfGuid(GUID_NULL, info);
    }
};

template <class I, class T>
class COpenCollection
    : public comkit::Object<COpenCollection<I, T>, IOpenCollection, comkit::TypeLibDispatch<RvkLibrary, I>,
                            ProvideClassInfo<RvkLibrary>, ObjectSafety, comkit::SupportsErrorInfo<I>> {
public:
    // IOpenCollection, the creator's side.
    HRESULT STDMETHODCALLTYPE AddItem(IUnknown* item) override
    {
        if (!item) {
            ZEBBASE_LOG(2, "Invalid Pointer (E_POINTER)");
            SetComError(L"Invalid pointer: piItem");
            return E_POINTER;
        }
        comkit::Ptr<T> typed;
        if (FAILED(item->QueryInterface(__uuidof(T), typed.PutVoid())) || !typed) {
            ZEBBASE_LOG(2, "Invalid Argument (E_INVALIDARG): spItem");
            return SetComError(L"Value does not fall within the expected range: spItem");
        }
        return comkit::Guard([&] { m_items.push_back(std::move(typed)); });
    }
    HRESULT STDMETHODCALLTYPE GetItem(SHORT index, IDispatch** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        T* found = nullptr;
        const HRESULT code = ByPosition(index, &found);
        *item = found;
        return code == E_FAIL ? E_INVALIDARG : code;
    }
    HRESULT STDMETHODCALLTYPE GetCount(SHORT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<SHORT>(m_items.size()); // truncated to 16 bits, as the host's type has it
        return S_OK;
    }

    // I, the reader's side.
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, T** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        comkit::Variant copy;
        try {
            copy = comkit::Variant::CopyOf(index);
        } catch (...) {
            return comkit::CurrentExceptionCode();
        }
        if (FAILED(copy.TryChangeType(VT_UI4))) {
            ZEBBASE_LOG(2, "Invalid Argument (E_INVALIDARG): !(SUCCEEDED(varWrappeIndex.ChangeType(VT_UI4))");
            return SetComError(L"Value does not fall within the expected range: "
                               L"SUCCEEDED(varWrappeIndex.ChangeType(VT_UI4))");
        }
        const HRESULT code = ByPosition(static_cast<LONG>(copy.Get().ulVal), item);
        return code == E_FAIL ? E_INVALIDARG : code;
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override
    {
        return comkit::Return(enumerator, [&] {
            auto made = comkit::Make<ItemEnumerator>(Source{comkit::Ptr<COpenCollection>(this)});
            return comkit::Ptr<IUnknown>(static_cast<IEnumVARIANT*>(made.Get()));
        });
    }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }

private:
    // The item at a 1-based position: E_INVALIDARG below 1, E_FAIL past the end.
    HRESULT ByPosition(LONG index, T** item) const noexcept
    {
        if (index < 1)
            return E_INVALIDARG;
        if (static_cast<std::size_t>(index) > m_items.size())
            return E_FAIL;
        *item = comkit::Ptr<T>(m_items[index - 1]).Detach();
        return S_OK;
    }

    // Each item as VT_DISPATCH with its IDispatch.
    struct Source {
        comkit::Ptr<COpenCollection> collection;
        ULONG Count() const { return static_cast<ULONG>(collection->m_items.size()); }
        HRESULT Get(ULONG index, VARIANT* out) const
        {
            VariantInit(out);
            out->vt = VT_DISPATCH;
            out->pdispVal = nullptr;
            return collection->m_items[index]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out->pdispVal));
        }
        static void Clear(VARIANT& item) { VariantClear(&item); }
    };
    using ItemEnumerator = comkit::Enumerator<IEnumVARIANT, VARIANT, Source>;

    std::vector<comkit::Ptr<T>> m_items;
    ComHelper<COpenCollection> m_helper{this};
};

using CCertificates = COpenCollection<ICertificates, ICertificate>;
using CVideoOutputs = COpenCollection<IVideoOutputs, IVideoOutput>;
using CVideoInputs = COpenCollection<IVideoInputs, IVideoInput>;
using CRelays = COpenCollection<IRelays, IRelay>;
using CAudioOutputs = COpenCollection<IAudioOutputs, IAudioOutput>;
using CAudioInputs = COpenCollection<IAudioInputs, IAudioInput>;
using CAlarmInputs = COpenCollection<IAlarmInputs, IAlarmInput>;

} // namespace zebmm::com
