// Writes bit fields, most significant bit first, into a byte stream. One thread uses a writer; it has no lock. The
// last byte stays in the writer: its owner pads it to the byte border and writes GetCurrentByte itself.
#pragma once

#include "zebbase/io/raw-data-stream.h"

#include <cstdint>
#include <memory>

namespace zebbase::io {

class BitWriter {
public:
    explicit BitWriter(std::shared_ptr<IWritableRawDataStream> destination) : m_destination(std::move(destination)) {}

    static constexpr unsigned kMaxBits = 32;
    // Bit positions: kComplete means the current byte holds 8 bits, kEmpty that no bit was written yet.
    static constexpr unsigned kComplete = 8;
    static constexpr unsigned kEmpty = 9;

    void WriteBit(bool bit);
    // The n low bits of value (at most 32; more sets the error flag).
    void WriteBits(std::uint32_t value, unsigned n);

    std::uint8_t GetCurrentByte() const { return m_byte; }
    unsigned GetBitPosition() const { return m_bit; }
    bool HasError() const { return m_error; }

private:
    std::shared_ptr<IWritableRawDataStream> m_destination;
    std::uint8_t m_byte = 0;
    unsigned m_bit = kEmpty;
    bool m_error = false;
};

} // namespace zebbase::io
