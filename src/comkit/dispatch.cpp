#include "comkit/dispatch.h"

#include "comkit/bstr.h"

namespace comkit {

bool SameName(const wchar_t* a, const wchar_t* b) noexcept
{
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

void FillExcepInfo(EXCEPINFO* info, HRESULT code) noexcept
{
    *info = EXCEPINFO{};
    info->scode = code;
    Ptr<IErrorInfo> error;
    if (GetErrorInfo(0, error.Put()) != S_OK || !error)
        return;
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
}

} // namespace comkit
