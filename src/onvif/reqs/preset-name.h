// A preset as the host numbers it, written into the device-side preset name as "Ombravel", the number and, when
// there is one, "_" and a user part. Names of any other form belong to someone else. A value type; one thread at a
// time uses an object.
#pragma once

#include <cstdint>
#include <string>

namespace ONVIF {

class PresetName {
public:
    PresetName() = default;
    PresetName(std::uint32_t index, std::wstring name) : m_index(index), m_name(std::move(name)) {}

    // True when the whole text follows the scheme and its number fits in 32 bits; otherwise false, and the record
    // is left as it was. A user part may hold '_' but no line break.
    bool Parse(const std::wstring& text);
    bool ToString(std::wstring& text) const;

    std::uint32_t GetIndex() const { return m_index; }
    const std::wstring& GetName() const { return m_name; }

private:
    std::uint32_t m_index = 0;
    std::wstring m_name;
};

} // namespace ONVIF
