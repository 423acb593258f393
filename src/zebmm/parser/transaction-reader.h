// A big-endian reader of typed values over a byte stream, with a sticky error flag for reads that run out of data and
// nested transactions: each knows where its structure ends, and finishing it moves on to there however much was read.
// It moves only forward, so it works on a frame's reader too. One thread uses it; no lock.
#pragma once

#include "zebbase/io/raw-in-memory-stream.h"

#include <cstdint>
#include <deque>

namespace zebmm {

// Order 1 is network byte order, the only one there is.
template <int Order>
class GenericTypeReaderWithTransactions {
    static_assert(Order == 1);

public:
    explicit GenericTypeReaderWithTransactions(zebbase::io::ReaderPtr stream) : m_stream(std::move(stream)) {}

    std::uint8_t U8() { return static_cast<std::uint8_t>(Read(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Read(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
    std::uint64_t U64() { return Read(8); }
    std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
    std::int32_t S32() { return static_cast<std::int32_t>(U32()); }

    bool HasError() const { return m_error; }
    std::uint64_t Position() const { return m_stream.Get<zebbase::io::IRandomAccessRawDataStream>()->GetPosition(); }

    void BeginTransaction(std::uint64_t length) { m_transactions.push_back(Position() + length); }
    // Moves to the end of the innermost transaction; not reaching it is short input.
    void FinishTransaction()
    {
        if (m_transactions.empty())
            return;
        const auto end = m_transactions.back();
        m_transactions.pop_back();
        const auto position = Position();
        if (position > end) {
            m_error = true;
            return;
        }
        m_stream->Skip(static_cast<std::size_t>(end - position));
        if (Position() != end)
            m_error = true;
    }

private:
    // Missing bytes read as zero and set the error flag.
    std::uint64_t Read(unsigned size)
    {
        std::uint8_t bytes[8] = {};
        if (m_stream->Read(bytes, size) != size)
            m_error = true;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }

    zebbase::io::ReaderPtr m_stream;
    bool m_error = false;
    std::deque<std::uint64_t> m_transactions;
};

} // namespace zebmm
