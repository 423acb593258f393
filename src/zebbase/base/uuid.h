// A 16-byte universally unique identifier (RFC 4122), kept in the memory layout of a Windows GUID: the first three
// fields little-endian, the last eight bytes in text order. A plain value; Generate draws from the process's shared
// random engine under its lock, so any thread may call everything here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebbase {

class UUID {
public:
    enum DisplayOption : uint32_t {
        WithBraces = 0, // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
        Plain = 1,      // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
    };
    static constexpr size_t TextLength = 36;
    static constexpr size_t BracedTextLength = 38;

    // The nil UUID.
    UUID() = default;
    explicit UUID(const std::array<uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // A random UUID of version 4 and the RFC 4122 variant.
    static UUID Generate();

    // Either text form, digits of either case. A character in a digit position that is no hexadecimal digit counts as
    // 0; any other length or layout gives the nil UUID.
    static UUID Parse(const char* text, size_t length);
    static UUID Parse(std::string_view text) { return Parse(text.data(), text.size()); }

    // Lower-case digits and a terminating zero; the buffer holds the longer form.
    static void Format(const UUID& uuid, char (&buffer)[BracedTextLength + 1], bool braces);
    // Any other option than the two above is a failed assertion.
    std::string ToString(uint32_t option) const;

    const std::array<uint8_t, 16>& Bytes() const { return m_bytes; }
    bool IsNil() const { return *this == UUID(); }
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    std::array<uint8_t, 16> m_bytes{};
};

} // namespace zebbase
