// The byte-stream interfaces through which binary structures are read and written. A stream is used by one thread at
// a time; it has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zebbase::io {

class IReadableRawDataStream {
public:
    virtual ~IReadableRawDataStream() = default;
    // Copies up to count bytes and returns how many it copied; fewer mark the stream at its end.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual const std::uint8_t* GetReadPointer() const = 0;
    virtual std::size_t GetAvailable() const = 0;
    // Advances without copying; a count beyond the end stops at the end and marks the stream there.
    virtual void Skip(std::size_t count) = 0;
};

class IWritableRawDataStream {
public:
    virtual ~IWritableRawDataStream() = default;
    virtual std::size_t Write(const void* data, std::size_t count) = 0;
    // How many of count bytes may be written directly at GetWritePointer; Commit then advances past them.
    virtual std::size_t Reserve(std::size_t count) = 0;
    virtual std::uint8_t* GetWritePointer() const = 0;
    virtual void Commit(std::size_t count) = 0;
};

class IRandomAccessRawDataStream {
public:
    virtual ~IRandomAccessRawDataStream() = default;
    virtual bool Forward(std::uint64_t count) = 0;
    virtual bool Reverse(std::uint64_t count) = 0;
    virtual bool Seek(std::uint64_t offset) = 0;
    virtual std::uint64_t GetPosition() const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

class ISyncStreamStatus {
public:
    virtual ~ISyncStreamStatus() = default;
    virtual bool IsEof() const = 0;
    virtual bool IsInvalid() const = 0;
    virtual bool HasFailed() const = 0;
};

} // namespace zebbase::io
