#include "zebbase/text/md5.h"

#include "zebbase/text/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace zebbase {

namespace {

// RFC 1321 section 3.4: T[i] is the integer part of 4294967296 times abs(sin(i)), i counting from 1.
const std::array<uint32_t, 64>& SineTable()
{
    static const std::array<uint32_t, 64> table = [] {
        std::array<uint32_t, 64> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] =
                static_cast<uint32_t>(std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
        return values;
    }();
    return table;
}

// The rotation amounts of each round's four steps.
constexpr int Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t LoadLittleEndian(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian(uint32_t value, unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

void MD5::Reset()
{
    m_finalised = false;
    m_hexReady = false;
    std::memset(m_bitCount, 0, sizeof m_bitCount);
    std::memset(m_buffer, 0, sizeof m_buffer);
    // RFC 1321 section 3.3: the words A, B, C and D.
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

// RFC 1321 section 3.4: one 16-word block in four rounds of sixteen steps.
void MD5::Transform(const unsigned char* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = LoadLittleEndian(block + 4 * i);
    const auto& sines = SineTable();
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t mixed;
        int word;
        switch (round) {
        case 0: // F(X,Y,Z) = XY v not(X) Z
            mixed = (b & c) | (~b & d);
            word = step;
            break;
        case 1: // G(X,Y,Z) = XZ v Y not(Z)
            mixed = (b & d) | (c & ~d);
            word = (1 + 5 * step) % 16;
            break;
        case 2: // H(X,Y,Z) = X xor Y xor Z
            mixed = b ^ c ^ d;
            word = (5 + 3 * step) % 16;
            break;
        default: // I(X,Y,Z) = Y xor (X v not(Z))
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t sum = a + mixed + words[word] + sines[static_cast<size_t>(step)];
        a = d;
        d = c;
        c = b;
        b = b + std::rotl(sum, Shifts[round][step % 4]);
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5::Update(std::string_view bytes)
{
    m_finalised = false;
    m_hexReady = false;
    size_t buffered = (m_bitCount[0] >> 3) & 63;
    const uint64_t bits = (uint64_t{m_bitCount[1]} << 32 | m_bitCount[0]) + uint64_t{bytes.size()} * 8;
    m_bitCount[0] = static_cast<uint32_t>(bits);
    m_bitCount[1] = static_cast<uint32_t>(bits >> 32);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const size_t part = std::min(left, 64 - buffered);
        std::memcpy(m_buffer + buffered, data, part);
        buffered += part;
        data += part;
        left -= part;
        if (buffered == 64) {
            Transform(m_buffer);
            buffered = 0;
        }
    }
}

// RFC 1321 sections 3.1 and 3.2: a 1 bit, zeros up to 56 bytes modulo 64, then the message length in bits, low-order
// word first.
void MD5::Finish()
{
    unsigned char length[8];
    StoreLittleEndian(m_bitCount[0], length);
    StoreLittleEndian(m_bitCount[1], length + 4);
    const size_t buffered = (m_bitCount[0] >> 3) & 63;
    const size_t padding = buffered < 56 ? 56 - buffered : 120 - buffered;
    unsigned char pad[64] = {0x80};
    Update({reinterpret_cast<const char*>(pad), padding});
    Update({reinterpret_cast<const char*>(length), sizeof length});
    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(m_state[i], m_digest + 4 * i);
    // The context holds nothing of the message afterwards.
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_bitCount, 0, sizeof m_bitCount);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_finalised = true;
}

std::string MD5::GetHexDigest()
{
    if (!m_finalised)
        Finish();
    if (!m_hexReady) {
        for (int i = 0; i < 16; ++i)
            zebbase::snprintf(m_hex + 2 * i, 3, "%02x", m_digest[i]);
        m_hexReady = true;
    }
    return std::string(m_hex, 32);
}

} // namespace zebbase
