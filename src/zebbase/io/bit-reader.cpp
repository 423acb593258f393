#include "zebbase/io/bit-reader.h"

namespace zebbase::io {

std::uint32_t BitReader::ReadBits(unsigned n)
{
    if (n > kMaxBits)
        m_error = true;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < n && !m_error; ++i) {
        if (m_bit == kNeedByte) {
            if (m_source->Read(&m_byte, 1) != 1) {
                m_error = true;
                break;
            }
            m_bit = 0;
        }
        value = (value << 1) | ((m_byte >> (7 - m_bit)) & 1u);
        ++m_bit;
    }
    return value;
}

std::uint32_t BitReader::ReadUE()
{
    constexpr unsigned kMaxZeros = 31;
    unsigned zeros = 0;
    while (!m_error && ReadBits(1) == 0) {
        if (m_error)
            return 0;
        if (++zeros > kMaxZeros) {
            m_error = true;
            return 0;
        }
    }
    if (m_error)
        return 0;
    const auto suffix = ReadBits(zeros);
    if (m_error)
        return 0;
    return (std::uint32_t{1} << zeros) - 1 + suffix;
}

} // namespace zebbase::io
