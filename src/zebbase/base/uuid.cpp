#include "zebbase/base/uuid.h"

#include "zebbase/base/random-engine.h"
#include "zebbase/log/assert.h"

#include <random>

namespace zebbase {

namespace {

// The digit groups of the text, in order: where their digits start (in the form without braces), how many bytes they
// hold, and whether those bytes lie in memory in the reverse of the text's order.
struct Group {
    size_t offset;
    size_t firstByte;
    size_t byteCount;
    bool littleEndian;
};
constexpr Group Groups[] = {{0, 0, 4, true}, {9, 4, 2, true}, {14, 6, 2, true}, {19, 8, 2, false}, {24, 10, 6, false}};
constexpr size_t DashPositions[] = {8, 13, 18, 23};

uint8_t DigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return static_cast<uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F')
        return static_cast<uint8_t>(digit - 'A' + 10);
    // Kept apart from a failure: devices whose identifiers hold such characters still get distinct values.
    return 0;
}

size_t ByteIndex(const Group& group, size_t i)
{
    return group.firstByte + (group.littleEndian ? group.byteCount - 1 - i : i);
}

} // namespace

UUID UUID::Generate()
{
    std::array<uint8_t, 16> bytes;
    SharedRandom::Use([&bytes](std::mt19937& engine) {
        std::uniform_int_distribution<uint32_t> byte(0, 255);
        for (uint8_t& value : bytes)
            value = static_cast<uint8_t>(byte(engine));
    });
    // RFC 4122 4.4: the version (4) in the high nibble of the third field, the variant (binary 10) in byte 8.
    bytes[7] = static_cast<uint8_t>((bytes[7] % 16) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] % 64) | 0x80);
    return UUID(bytes);
}

UUID UUID::Parse(const char* text, size_t length)
{
    if (length == BracedTextLength) {
        if (text[0] != '{' || text[BracedTextLength - 1] != '}')
            return {};
        ++text;
    } else if (length != TextLength) {
        return {};
    }
    for (const size_t dash : DashPositions)
        if (text[dash] != '-')
            return {};
    std::array<uint8_t, 16> bytes;
    for (const Group& group : Groups)
        for (size_t i = 0; i < group.byteCount; ++i) {
            const char* digits = text + group.offset + 2 * i;
            bytes[ByteIndex(group, i)] = static_cast<uint8_t>(DigitValue(digits[0]) << 4 | DigitValue(digits[1]));
        }
    return UUID(bytes);
}

void UUID::Format(const UUID& uuid, char (&buffer)[BracedTextLength + 1], bool braces)
{
    constexpr char Digits[] = "0123456789abcdef";
    char* text = buffer;
    if (braces)
        *text++ = '{';
    for (const size_t dash : DashPositions)
        text[dash] = '-';
    for (const Group& group : Groups)
        for (size_t i = 0; i < group.byteCount; ++i) {
            const uint8_t value = uuid.m_bytes[ByteIndex(group, i)];
            text[group.offset + 2 * i] = Digits[value >> 4];
            text[group.offset + 2 * i + 1] = Digits[value & 0xF];
        }
    text += TextLength;
    if (braces)
        *text++ = '}';
    *text = '\0';
}

std::string UUID::ToString(uint32_t option) const
{
    if (option != WithBraces && option != Plain) {
        ZEBBASE_FAIL("Invalid display option");
        return {};
    }
    char buffer[BracedTextLength + 1];
    Format(*this, buffer, option == WithBraces);
    return buffer;
}

} // namespace zebbase
