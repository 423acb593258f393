// An owned SAFEARRAY, destroyed when it goes. One thread at a time uses one SafeArray.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

namespace comkit {

class SafeArray {
public:
    SafeArray() noexcept = default;
    SafeArray(const SafeArray&) = delete;
    SafeArray(SafeArray&& other) noexcept : m_array(std::exchange(other.m_array, nullptr)) {}
    ~SafeArray() { Destroy(); }
    SafeArray& operator=(SafeArray&& other) noexcept
    {
        std::swap(m_array, other.m_array);
        return *this;
    }

    static SafeArray Adopt(SAFEARRAY* array) noexcept
    {
        SafeArray result;
        result.m_array = array;
        return result;
    }
    // A one-dimensional array of VT_BSTR with lower bound 0 holding a copy of each text. Throws bad_alloc.
    template <class Texts>
    static SafeArray OfBstrs(const Texts& texts);

    SAFEARRAY* Get() const noexcept { return m_array; }
    SAFEARRAY* Detach() noexcept { return std::exchange(m_array, nullptr); }
    void DetachTo(SAFEARRAY** out) && noexcept { *out = Detach(); }

    // The texts of a one-dimensional VT_BSTR array; throws Error for another kind of array.
    static std::vector<std::wstring> Bstrs(SAFEARRAY* array);

private:
    static SafeArray MakeBstrs(std::size_t count);
    void SetBstr(LONG index, const wchar_t* text, std::size_t length);
    void Destroy() noexcept
    {
        if (m_array)
            SafeArrayDestroy(std::exchange(m_array, nullptr));
    }

    SAFEARRAY* m_array = nullptr;
};

template <class Texts>
SafeArray SafeArray::OfBstrs(const Texts& texts)
{
    auto result = MakeBstrs(std::size(texts));
    LONG index = 0;
    for (const auto& text : texts) {
        const std::wstring_view view(text);
        result.SetBstr(index++, view.data(), view.size());
    }
    return result;
}

} // namespace comkit
