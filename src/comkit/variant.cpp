#include "comkit/variant.h"

namespace comkit {

Variant Variant::OfI4(LONG value) noexcept
{
    Variant result;
    result.m_value.vt = VT_I4;
    result.m_value.lVal = value;
    return result;
}

Variant Variant::OfBool(bool value) noexcept
{
    Variant result;
    result.m_value.vt = VT_BOOL;
    result.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

Variant Variant::Of(Bstr text) noexcept
{
    Variant result;
    result.m_value.vt = VT_BSTR;
    result.m_value.bstrVal = text.Detach();
    return result;
}

Variant Variant::Of(IDispatch* object) noexcept
{
    Variant result;
    result.m_value.vt = VT_DISPATCH;
    result.m_value.pdispVal = object;
    if (object)
        object->AddRef();
    return result;
}

Variant Variant::OfUnknown(IUnknown* object) noexcept
{
    Variant result;
    result.m_value.vt = VT_UNKNOWN;
    result.m_value.punkVal = object;
    if (object)
        object->AddRef();
    return result;
}

Variant Variant::CopyOf(const VARIANT& value)
{
    Variant result;
    Check(VariantCopyInd(&result.m_value, const_cast<VARIANT*>(&value)));
    return result;
}

void Variant::ChangeType(VARTYPE type)
{
    Check(TryChangeType(type));
}

HRESULT Variant::TryChangeType(VARTYPE type) noexcept
{
    if (m_value.vt == type)
        return S_OK;
    return VariantChangeType(&m_value, &m_value, 0, type);
}

} // namespace comkit
