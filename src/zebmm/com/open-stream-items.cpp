#include "zebmm/com/open-stream-items.h"

#include "comkit/dispatch.h"
#include "comkit/enumerator.h"
#include "zebmm/com/type-libraries.h"

#include <mutex>

namespace zebmm::com {
namespace {

// Each item is handed out as VT_DISPATCH with its IDispatch, which a stream item doesn't have: hosts read by index.
class ItemSource {
public:
    explicit ItemSource(comkit::Ptr<COpenStreamItems> items) : m_items(std::move(items)) {}

    ULONG Count() const { return static_cast<ULONG>(m_items->Size()); }
    HRESULT Get(ULONG index, VARIANT* out) const
    {
        VariantInit(out);
        out->vt = VT_DISPATCH;
        out->pdispVal = nullptr;
        if (auto item = m_items->At(index))
            item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out->pdispVal));
        return S_OK;
    }
    static void Clear(VARIANT& item) { VariantClear(&item); }

private:
    comkit::Ptr<COpenStreamItems> m_items;
};

using ItemEnumerator = comkit::Enumerator<IEnumVARIANT, VARIANT, ItemSource>;

} // namespace

HRESULT COpenStreamItems::Item(LONG index, IStreamItem** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (index < 1)
        return E_INVALIDARG;
    const std::scoped_lock lock(m_mutex);
    if (static_cast<std::size_t>(index) > m_items.size())
        return E_FAIL;
    *item = comkit::Ptr<IStreamItem>(m_items[index - 1]).Detach();
    return S_OK;
}

HRESULT COpenStreamItems::Count(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(Size());
    return S_OK;
}

HRESULT COpenStreamItems::Add(IStreamItem* item)
{
    return comkit::Guard([&] {
        const std::scoped_lock lock(m_mutex);
        m_items.emplace_back(item);
    });
}

HRESULT COpenStreamItems::Enum(IUnknown** enumerator)
{
    return comkit::Return(enumerator, [&] {
        auto made = comkit::Make<ItemEnumerator>(ItemSource(comkit::Ptr<COpenStreamItems>(this)));
        return comkit::Ptr<IUnknown>(static_cast<IEnumVARIANT*>(made.Get()));
    });
}

comkit::Ptr<IStreamItem> COpenStreamItems::At(std::size_t index) const
{
    const std::scoped_lock lock(m_mutex);
    return index < m_items.size() ? m_items[index] : nullptr;
}

std::size_t COpenStreamItems::Size() const
{
    const std::scoped_lock lock(m_mutex);
    return m_items.size();
}

HRESULT COpenStreamItems::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    comkit::Ptr<ITypeInfo> info;
    *count = SUCCEEDED((comkit::LoadTypeInfo<HostLibrary, IOpenStreamItems>(info.Put()))) ? 1 : 0;
    return S_OK;
}

HRESULT COpenStreamItems::GetTypeInfo(UINT index, LCID, void** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return comkit::LoadTypeInfo<HostLibrary, IOpenStreamItems>(reinterpret_cast<ITypeInfo**>(info));
}

HRESULT COpenStreamItems::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    comkit::Ptr<ITypeInfo> info;
    if (const HRESULT loaded = comkit::LoadTypeInfo<HostLibrary, IOpenStreamItems>(info.Put()); FAILED(loaded))
        return loaded;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT COpenStreamItems::Invoke(DISPID id, REFIID, LCID, USHORT flags, void* params, VARIANT* result, void* exception,
                                 UINT* argError)
{
    if (result)
        VariantInit(result);
    comkit::Ptr<ITypeInfo> info;
    if (const HRESULT loaded = comkit::LoadTypeInfo<HostLibrary, IOpenStreamItems>(info.Put()); FAILED(loaded))
        return loaded;
    comkit::Variant own;
    VARIANT* target = result ? result : own.Put();
    return info->Invoke(static_cast<IOpenStreamItems*>(this), id, flags, static_cast<DISPPARAMS*>(params), target,
                        static_cast<EXCEPINFO*>(exception), argError);
}

} // namespace zebmm::com
