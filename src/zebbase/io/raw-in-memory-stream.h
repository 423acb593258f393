// A byte stream over a memory block that the caller owns and keeps alive, readable, writable and seekable at one
// position. It belongs to one thread at a time and has no lock.
#pragma once

#include "zebbase/io/mi-ptr.h"
#include "zebbase/io/raw-data-stream.h"

namespace zebbase::io {

using ReaderPtr = mi_ptr<IReadableRawDataStream, IRandomAccessRawDataStream, ISyncStreamStatus>;
using ReaderWriterPtr =
    mi_ptr<IReadableRawDataStream, IWritableRawDataStream, IRandomAccessRawDataStream, ISyncStreamStatus>;

class RawInMemoryStream final : public IReadableRawDataStream,
                                public IWritableRawDataStream,
                                public IRandomAccessRawDataStream,
                                public ISyncStreamStatus {
public:
    // A size of 0 puts no limit on writing: the caller answers for the memory. Never pass a computed size of 0.
    RawInMemoryStream(std::uint8_t* data, std::uint64_t size) : m_begin(data), m_size(size) {}

    static ReaderPtr CreateReader(const void* data, std::uint64_t size);
    static ReaderWriterPtr CreateReaderWriter(void* data, std::uint64_t size);

    std::size_t Read(void* buffer, std::size_t count) override;
    const std::uint8_t* GetReadPointer() const override { return m_begin + m_position; }
    std::size_t GetAvailable() const override;
    void Skip(std::size_t count) override;

    std::size_t Write(const void* data, std::size_t count) override;
    std::size_t Reserve(std::size_t count) override;
    std::uint8_t* GetWritePointer() const override { return m_begin + m_position; }
    void Commit(std::size_t count) override;

    bool Forward(std::uint64_t count) override;
    bool Reverse(std::uint64_t count) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetSize() const override { return m_size; }

    // At the end, or an operation ran into the end (a short read, write or skip, a refused Forward or Seek).
    bool IsEof() const override { return m_atEnd || m_position >= m_size; }
    bool IsInvalid() const override { return m_begin == nullptr; }
    bool HasFailed() const override { return false; }

private:
    bool Unlimited() const { return m_size == 0; }
    std::uint64_t Left() const { return m_position < m_size ? m_size - m_position : 0; }
    // Moves by count, or to the end when fewer bytes are left; false when it stopped at the end.
    bool Advance(std::uint64_t count);

    std::uint8_t* m_begin;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
    std::size_t m_granted = 0;
    bool m_atEnd = false;
};

} // namespace zebbase::io
