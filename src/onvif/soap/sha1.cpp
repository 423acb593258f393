#include "onvif/soap/sha1.h"

#include <cstring>

namespace ONVIF {

namespace {

constexpr std::uint32_t Rotl(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

// RFC 3174 6.1: eighty rounds over a schedule of 80 words, in four groups of twenty with their own function and K.
void Sha1::Block(const std::uint8_t* block)
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
               std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void Sha1::Update(std::string_view data)
{
    m_length += data.size();
    for (const char byte : data) {
        m_buffer[m_buffered++] = static_cast<std::uint8_t>(byte);
        if (m_buffered == sizeof m_buffer) {
            Block(m_buffer);
            m_buffered = 0;
        }
    }
}

// RFC 3174 4: a one bit, zeros up to 56 bytes of the last block, and the length in bits as 64-bit big-endian.
std::array<std::uint8_t, Sha1::kDigestSize> Sha1::Finish()
{
    const std::uint64_t bits = m_length * 8;
    m_buffer[m_buffered++] = 0x80;
    if (m_buffered > 56) {
        std::memset(m_buffer + m_buffered, 0, sizeof m_buffer - m_buffered);
        Block(m_buffer);
        m_buffered = 0;
    }
    std::memset(m_buffer + m_buffered, 0, 56 - m_buffered);
    for (int i = 0; i < 8; ++i)
        m_buffer[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Block(m_buffer);

    std::array<std::uint8_t, kDigestSize> digest;
    for (std::size_t i = 0; i < kDigestSize; ++i)
        digest[i] = static_cast<std::uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string Sha1Digest(std::string_view data)
{
    Sha1 sha1;
    sha1.Update(data);
    const auto digest = sha1.Finish();
    return std::string(digest.begin(), digest.end());
}

} // namespace ONVIF
