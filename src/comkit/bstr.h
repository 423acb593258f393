// An owned BSTR. Allocation failures throw std::bad_alloc. One thread at a time uses one Bstr.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace comkit {

class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(std::wstring_view text);
    Bstr(const Bstr& other) : Bstr(Copy(other.m_text)) {}
    Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr& operator=(Bstr other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }

    // A copy of another BSTR, embedded NULs and odd byte lengths included; a null BSTR stays null.
    static Bstr Copy(BSTR text);
    static Bstr Adopt(BSTR text) noexcept
    {
        Bstr result;
        result.m_text = text;
        return result;
    }
    // UTF-8 in, UTF-16 out; bytes that are not UTF-8 become U+FFFD.
    static Bstr FromUtf8(std::string_view text);

    BSTR Get() const noexcept { return m_text; }
    BSTR Detach() noexcept { return std::exchange(m_text, nullptr); }
    void DetachTo(BSTR* out) && noexcept { *out = Detach(); }
    BSTR* Put() noexcept
    {
        SysFreeString(std::exchange(m_text, nullptr));
        return &m_text;
    }

    bool IsNull() const noexcept { return m_text == nullptr; }
    std::size_t Length() const noexcept { return SysStringLen(m_text); }
    std::wstring_view View() const noexcept { return {m_text ? m_text : L"", Length()}; }
    std::string ToUtf8() const;

private:
    BSTR m_text = nullptr;
};

// The text of a BSTR that the caller keeps owning; a null BSTR is the empty text.
inline std::wstring_view View(BSTR text) noexcept
{
    return {text ? text : L"", SysStringLen(text)};
}

std::string ToUtf8(std::wstring_view text);

} // namespace comkit
