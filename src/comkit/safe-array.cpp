#include "comkit/safe-array.h"

#include <new>

#include "comkit/bstr.h"
#include "comkit/error.h"

namespace comkit {

SafeArray SafeArray::MakeBstrs(std::size_t count)
{
    auto result = Adopt(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count)));
    if (!result.m_array)
        throw std::bad_alloc();
    return result;
}

void SafeArray::SetBstr(LONG index, const wchar_t* text, std::size_t length)
{
    // SafeArrayPutElement copies the BSTR it is given.
    const Bstr copy(std::wstring_view(text, length));
    Check(SafeArrayPutElement(m_array, &index, copy.Get()));
}

std::vector<std::wstring> SafeArray::Bstrs(SAFEARRAY* array)
{
    VARTYPE type = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) || type != VT_BSTR)
        throw Error(E_INVALIDARG);
    LONG low = 0;
    LONG high = -1;
    Check(SafeArrayGetLBound(array, 1, &low));
    Check(SafeArrayGetUBound(array, 1, &high));
    std::vector<std::wstring> texts;
    for (LONG index = low; index <= high; ++index) {
        Bstr element;
        Check(SafeArrayGetElement(array, &index, element.Put()));
        texts.emplace_back(element.View());
    }
    return texts;
}

} // namespace comkit
