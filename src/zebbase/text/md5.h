// The MD5 message digest of RFC 1321 with its lower-case hexadecimal text, for HTTP Digest authentication. One thread
// at a time uses a hasher; nothing is locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zebbase {

class MD5 {
public:
    MD5() { Reset(); }

    // Starts a new message.
    void Reset();
    void Update(std::string_view bytes);
    // Finishes the message on the first call after an update; later calls give the same text.
    std::string GetHexDigest();

private:
    void Finish();
    void Transform(const unsigned char* block);

    bool m_finalised = false;
    bool m_hexReady = false;
    unsigned char m_digest[16] = {};
    char m_hex[33] = {};
    uint32_t m_state[4] = {};
    uint32_t m_bitCount[2] = {}; // low word first
    unsigned char m_buffer[64] = {};
};

} // namespace zebbase
