// Writes four texts and four numbers as one record into a host buffer: the companion record that goes with every video
// frame. Made, filled and written by one thread, then released; it has no lock. One is made for every video frame, in a
// slot that the next one takes.
#pragma once

#include <cstdint>
#include <string>

#include "comkit/error-info.h"
#include "comkit/object.h"
#include "comkit/slots.h"
#include "ombvopen.h"

namespace zebmm::com {

class COpenMetaFrameEncoder : public comkit::Object<COpenMetaFrameEncoder, IOpenMetaFrameEncoder,
                                                    comkit::SupportsErrorInfo<IOpenMetaFrameEncoder>>,
                              public comkit::SlotAllocated<COpenMetaFrameEncoder, 64> {
public:
    // Appends the record, each piece with one call of the writer; E_FAIL as soon as a call fails or takes fewer bytes
    // than it was given.
    HRESULT STDMETHODCALLTYPE Serialize(IOpenBufferWriter* writer) override;
    HRESULT STDMETHODCALLTYPE SetText1(const WCHAR* text) override { return Store(m_text1, text); }
    HRESULT STDMETHODCALLTYPE SetText2(const WCHAR* text) override { return Store(m_text2, text); }
    HRESULT STDMETHODCALLTYPE SetText3(const WCHAR* text) override { return Store(m_text3, text); }
    HRESULT STDMETHODCALLTYPE SetNumber1(ULONG value) override { return Set(m_number1, value); }
    HRESULT STDMETHODCALLTYPE SetNumber2(ULONG value) override { return Set(m_number2, value); }
    HRESULT STDMETHODCALLTYPE SetNumber3(FLOAT value) override { return Set(m_number3, value); }
    HRESULT STDMETHODCALLTYPE SetNumber4(ULONG value) override { return Set(m_number4, value); }
    HRESULT STDMETHODCALLTYPE SetText4(const WCHAR* text) override { return Store(m_text4, text); }

private:
    static HRESULT Store(std::wstring& field, const WCHAR* text) noexcept;
    template <class T>
    static HRESULT Set(T& field, T value) noexcept
    {
        field = value;
        return S_OK;
    }

    std::wstring m_text1, m_text2, m_text3, m_text4;
    ULONG m_number1 = 0;
    ULONG m_number2 = 0; // the frame's authenticity state: 0 none, 1 not valid, 2 valid
    float m_number3 = 0;
    ULONG m_number4 = 0;
};

} // namespace zebmm::com
