#include "zebmm/com/open-meta-frame-encoder.h"

#include <climits>
#include <cstring>

namespace zebmm::com {
namespace {

// Numbers are little-endian; Windows is.
struct Piece {
    const void* bytes;
    std::size_t size;
};

bool Append(IOpenBufferWriter* writer, Piece piece)
{
    if (piece.size > LONG_MAX)
        return false;
    LONG written = 0;
    const LONG size = static_cast<LONG>(piece.size);
    return SUCCEEDED(writer->Append(static_cast<const BYTE*>(piece.bytes), size, &written)) && written == size;
}

} // namespace

HRESULT COpenMetaFrameEncoder::Store(std::wstring& field, const WCHAR* text) noexcept
{
    return comkit::Guard([&] { field = text ? text : L""; });
}

HRESULT COpenMetaFrameEncoder::Serialize(IOpenBufferWriter* writer)
{
    if (!writer)
        return E_INVALIDARG;
    const auto length = [](const std::wstring& text) {
        return static_cast<std::uint32_t>(text.size() * sizeof(wchar_t));
    };
    const std::uint32_t length1 = length(m_text1), length2 = length(m_text2), length3 = length(m_text3),
                        length4 = length(m_text4);
    const Piece record[] = {
        {&length1, 4},   {m_text1.data(), length1}, {&length2, 4},   {m_text2.data(), length2},
        {&length3, 4},   {m_text3.data(), length3}, {&m_number1, 4}, {&m_number2, 4},
        {&m_number3, 4}, {&m_number4, 4},           {&length4, 4},   {m_text4.data(), length4},
    };
    for (const auto& piece : record) {
        if (!Append(writer, piece))
            return E_FAIL;
    }
    return S_OK;
}

} // namespace zebmm::com
