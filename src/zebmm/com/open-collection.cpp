#include "zebmm/com/open-collection.h"

#include <string>

namespace zebmm::com {

HRESULT SetComError(std::wstring_view description) noexcept
{
    try {
        const std::string_view file = __FILE__;
        const std::wstring source(file.begin(), file.end());
        return comkit::SetErrorInfo(E_INVALIDARG, source.c_str(), std::wstring(description).c_str());
    } catch (...) {
        return E_INVALIDARG;
    }
}

HRESULT ObjectSafety::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled)
        return E_POINTER;
    *supported = kSupported;
    *enabled = m_enabled;
    return S_OK;
}

HRESULT ObjectSafety::SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled)
{
    if (mask & ~kSupported)
        return E_FAIL;
    m_enabled = (m_enabled & ~mask) | (enabled & mask);
    return S_OK;
}

} // namespace zebmm::com
