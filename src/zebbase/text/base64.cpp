/*
 * Regroups bits between bytes and text: three bytes form a 24-bit group that is read out as four
 * 6-bit indexes, and the decoder collects four characters back into such a group. Both directions
 * share one alphabet, from which the decoder's reverse table is built at compile time.
 */
#include "zebbase/text/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> ReverseTable()
{
    std::array<int8_t, 256> table{};
    // -1 marks a byte outside the alphabet; 0 could not, being the value of "A".
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> Reverse = ReverseTable();

} // namespace

std::string Base64Encode(const std::string& bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                               uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += Alphabet[(group >> shift) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0)
        return text;
    // The missing bytes count as zero bits: the single byte 0x4D gives the indexes 19 and 16, so
    // "TQ==".
    uint32_t group = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2)
        group |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    text += Alphabet[(group >> 18) & 63];
    text += Alphabet[(group >> 12) & 63];
    text += rest == 2 ? Alphabet[(group >> 6) & 63] : '=';
    text += '=';
    return text;
}

std::string Base64Decode(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (const char character : text) {
        if (character == '=')
            break;
        const int value = Reverse[static_cast<unsigned char>(character)];
        if (value < 0)
            continue;
        group = group << 6 | static_cast<uint32_t>(value);
        if (++count < 4)
            continue;
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>(group >> 8);
        bytes += static_cast<char>(group);
        group = 0;
        count = 0;
    }
    // Two characters carry one byte, three carry two.
    if (count >= 2)
        bytes += static_cast<char>(group >> (6 * count - 8));
    // Three characters hold 18 bits: the shift by 10 above took the first byte, this one takes the
    // second and drops the two filler bits.
    if (count == 3)
        bytes += static_cast<char>(group >> 2);
    return bytes;
}
