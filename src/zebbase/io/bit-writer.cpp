#include "zebbase/io/bit-writer.h"

namespace zebbase::io {

void BitWriter::WriteBit(bool bit)
{
    if (m_error)
        return;
    if (m_bit == kComplete && m_destination->Write(&m_byte, 1) != 1) {
        m_error = true;
        return;
    }
    if (m_bit >= kComplete) {
        // A new byte starts clear, so the bits its owner leaves unwritten are 0.
        m_byte = 0;
        m_bit = 0;
    }
    const auto mask = static_cast<std::uint8_t>(0x80u >> m_bit);
    m_byte = static_cast<std::uint8_t>(bit ? m_byte | mask : m_byte & ~mask);
    ++m_bit;
}

void BitWriter::WriteBits(std::uint32_t value, unsigned n)
{
    if (n > kMaxBits)
        m_error = true;
    for (unsigned i = n; i > 0 && !m_error; --i)
        WriteBit(((value >> (i - 1)) & 1u) != 0);
}

} // namespace zebbase::io
