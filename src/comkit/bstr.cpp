#include "comkit/bstr.h"

#include <new>

namespace comkit {

Bstr::Bstr(std::wstring_view text) : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
{
    if (!m_text)
        throw std::bad_alloc();
}

Bstr Bstr::Copy(BSTR text)
{
    if (!text)
        return {};
    auto copy = Adopt(SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text)));
    if (copy.IsNull())
        throw std::bad_alloc();
    return copy;
}

Bstr Bstr::FromUtf8(std::string_view text)
{
    if (text.empty())
        return Bstr(L"");
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    auto result = Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (result.IsNull())
        throw std::bad_alloc();
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.m_text, length);
    return result;
}

std::string Bstr::ToUtf8() const
{
    return comkit::ToUtf8(View());
}

std::string ToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

} // namespace comkit
