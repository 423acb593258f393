// An encoded media unit on its way to the host: the frame record that the de-encapsulators fill, the appendable frame
// into whose buffer they write payload bytes, and the factory that makes frames. A frame is used by one thread at a
// time (the one that handles its stream's packets); a factory is shared by all streams and must take no lock.
#pragma once

#include "zebbase/io/raw-in-memory-stream.h"
#include "zebbase/time/time.h"
#include "zebmm/media/media-sub-type.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zebmm {

// The bytes of a frame as its parsers read them back. A reader starts at the first byte and only moves forward:
// Seek, Forward and Reverse are not for it.
class IReadableBuffer {
public:
    virtual ~IReadableBuffer() = default;
    virtual zebbase::io::ReaderPtr CreateReadableStream() const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

class IWriteableBuffer {
public:
    virtual ~IWriteableBuffer() = default;
};

// The frame's buffer, seen both ways.
class IFrameBuffer : public IReadableBuffer, public IWriteableBuffer {};

// Property bits of a frame: the watermark verdict of its packets.
constexpr std::uint32_t kPropWatermarkNotValid = 0x10;
constexpr std::uint32_t kPropWatermarkValid = 0x20;
constexpr std::uint32_t kPropWatermarkHashValid = 0x100;
constexpr std::uint32_t kPropWatermarkSignedHashValid = 0x200;
constexpr std::uint32_t kPropWatermarkMask = 0x330;

class EncodedFrame {
public:
    EncodedFrame() = default;
    EncodedFrame(const EncodedFrame&) = delete;
    EncodedFrame& operator=(const EncodedFrame&) = delete;
    virtual ~EncodedFrame() = default;

    // Same length, media, frame type, priority and discontinuity.
    virtual bool IsSameFormat(const std::shared_ptr<EncodedFrame>& other) const;
    virtual bool IsSameStream(const std::shared_ptr<EncodedFrame>& other) const;
    // Extra text of this kind of frame for its log line.
    virtual std::string ToString() const { return {}; }

    std::uint64_t len = 0;
    std::shared_ptr<IFrameBuffer> data;
    std::uint32_t mst = mstNone;
    std::uint32_t type = eftUnknown;
    zebbase::Time ts;
    bool disc = false;     // frames were lost before this one, or it is incomplete
    zebbase::Time rxTime;  // arrival of the packet that completed the frame
    std::uint64_t seq = 0; // counted per de-encapsulator
    std::uint32_t prop = 0;
    std::uint32_t prio = 0;
};

class AppendableEncodedFrame : public EncodedFrame {
public:
    // Adds the bytes at the end; len grows by what was written. False when the buffer refused them.
    virtual bool Append(const void* bytes, std::uint64_t size) = 0;
    // Overwrites bytes already appended; len stays. False when the buffer refused.
    virtual bool WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size) = 0;
};

class IEncodedFrameFactory {
public:
    virtual ~IEncodedFrameFactory() = default;
    // A new, empty frame, or none when the host could not make one.
    virtual std::shared_ptr<AppendableEncodedFrame> CreateFrame() = 0;
};

// "[#seq mst=... type=... prio=... ts=... len=... prop=... d=...]", or the gap marker's shorter form.
zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, const EncodedFrame& frame);

} // namespace zebmm
