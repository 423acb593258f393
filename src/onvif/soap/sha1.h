// SHA-1 (RFC 3174), for the password digest of a WS-Security UsernameToken. Plain data; one thread uses an object.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ONVIF {

class Sha1 {
public:
    static constexpr std::size_t kDigestSize = 20;

    void Update(std::string_view data);
    // The digest of everything given so far; the object is spent afterwards.
    std::array<std::uint8_t, kDigestSize> Finish();

private:
    void Block(const std::uint8_t* block);

    std::uint32_t m_state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint8_t m_buffer[64] = {};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes
};

// The raw digest as a string of 20 bytes.
std::string Sha1Digest(std::string_view data);

} // namespace ONVIF
