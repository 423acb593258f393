// An owned VARIANT, cleared when it goes. One thread at a time uses one Variant.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <utility>

#include "comkit/bstr.h"
#include "comkit/error.h"

namespace comkit {

class Variant {
public:
    Variant() noexcept { VariantInit(&m_value); }
    Variant(const Variant& other) : Variant() { Check(VariantCopy(&m_value, const_cast<VARIANT*>(&other.m_value))); }
    Variant(Variant&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }
    ~Variant() { VariantClear(&m_value); }
    Variant& operator=(Variant other) noexcept
    {
        std::swap(m_value, other.m_value);
        return *this;
    }

    static Variant OfI4(LONG value) noexcept;
    static Variant OfBool(bool value) noexcept;
    static Variant Of(Bstr text) noexcept;
    // Each AddRefs the object; a null pointer gives an empty object of that type.
    static Variant Of(IDispatch* object) noexcept;
    static Variant OfUnknown(IUnknown* object) noexcept;
    // A copy of a VARIANT that another owns, references followed (VariantCopyInd).
    static Variant CopyOf(const VARIANT& value);

    // Converts in place; throws Error with the conversion's HRESULT.
    void ChangeType(VARTYPE type);
    // Converts in place; gives the HRESULT and leaves the value unchanged when it fails.
    HRESULT TryChangeType(VARTYPE type) noexcept;

    VARTYPE Type() const noexcept { return m_value.vt; }
    const VARIANT& Get() const noexcept { return m_value; }
    VARIANT* Put() noexcept
    {
        VariantClear(&m_value);
        return &m_value;
    }
    // Moves the value into a VARIANT that the caller owns and has not initialised.
    void DetachTo(VARIANT* out) && noexcept
    {
        *out = m_value;
        VariantInit(&m_value);
    }

private:
    VARIANT m_value;
};

} // namespace comkit
