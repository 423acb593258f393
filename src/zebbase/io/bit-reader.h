// Reads bit fields, most significant bit first, and Exp-Golomb codes from a byte stream. One thread uses a reader;
// it has no lock. The counts it is given may come from a peer, so it checks them and keeps a sticky error flag.
#pragma once

#include "zebbase/io/raw-data-stream.h"

#include <cstdint>
#include <memory>

namespace zebbase::io {

class BitReader {
public:
    explicit BitReader(std::shared_ptr<IReadableRawDataStream> source) : m_source(std::move(source)) {}

    static constexpr unsigned kMaxBits = 32;

    // The next n bits (at most 32; more sets the error flag), or the bits gathered before the data ended.
    std::uint32_t ReadBits(unsigned n);
    // ue(v) of ITU-T H.264 7.2 and H.265 9.2. A code with more than 31 leading zeros cannot be held in 32 bits and
    // sets the error flag, as does the end of the data; both give 0.
    std::uint32_t ReadUE();

    bool HasError() const { return m_error; }

private:
    static constexpr unsigned kNeedByte = 8;

    std::shared_ptr<IReadableRawDataStream> m_source;
    std::uint8_t m_byte = 0;
    unsigned m_bit = kNeedByte;
    bool m_error = false;
};

} // namespace zebbase::io
