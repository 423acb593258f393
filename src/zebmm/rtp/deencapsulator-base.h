// The base of every RTP de-encapsulator, which turns the packets of one media stream into encoded frames. It makes and
// numbers the frames, merges the watermark verdicts of their packets, notices lost packets by sequence number and then
// discards up to the next frame start, bounds the frame size, stamps finished frames through a clock reference and
// queues them until the owner fetches them. Subclasses parse their payload format in ProcessRtpPacket.
// One thread calls a de-encapsulator at a time (the one that handles its stream's packets, under the stream's lock);
// it has no lock of its own.
#pragma once

#include "zebbase/text/char-stream.h"
#include "zebmm/media/encoded-frame.h"
#include "zebmm/rtp/clock-reference.h"
#include "zebmm/rtp/rtp-packet.h"
#include "zebmm/rtp/watermark-verdict.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zebmm::rtp {

using FramePtr = std::shared_ptr<AppendableEncodedFrame>;

// A frame in a log message: its text form, or "nullptr" when there is none.
struct FrameText {
    const FramePtr& frame;
};
zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, FrameText text);

class DeencapsulatorBase {
public:
    // No frame grows beyond this; a sender that never ends its frames loses them and is read again from the next start.
    static constexpr std::uint64_t kMaxFrameSize = 16 * 1024 * 1024;
    static constexpr std::uint32_t kVideoUnitsPerMs = 90;

    DeencapsulatorBase(std::uint32_t mediaSubType, IEncodedFrameFactory* frameFactory);
    DeencapsulatorBase(const DeencapsulatorBase&) = delete;
    DeencapsulatorBase& operator=(const DeencapsulatorBase&) = delete;
    virtual ~DeencapsulatorBase() = default;

    virtual bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) = 0;
    virtual void SetClockReference(const zebbase::Time& time, std::uint32_t timestamp, double speedPercent);
    virtual ClockReferenceSetting GetClockReference() const;
    // The oldest finished frame and the RTP timestamp of the packet that finished it; false, with an empty frame and
    // timestamp 0, when none is waiting.
    virtual bool GetFrame(std::shared_ptr<EncodedFrame>& frame, std::uint32_t& timestamp);
    virtual bool GetFrame(std::shared_ptr<EncodedFrame>& frame);
    // Stamps and queues a finished frame, and empties the caller's pointer.
    virtual void PostProcessFrame(FramePtr& frame, const RtpPacket& packet);
    virtual bool IsFrameStart(const RtpPacket& packet);
    virtual void StartFrame(const RtpPacket& packet, Watermark verdict) = 0;

    // Keeps only the newest frames of a queue that nobody fetches; 0 keeps all.
    void SetQueueLimit(std::size_t frames) { m_queueLimit = frames; }
    std::size_t QueuedFrames() const { return m_completedFrames.size() - m_taken; }
    std::uint32_t GetMediaSubType() const { return m_mediaSubType; }

protected:
    struct CompletedFrame {
        FramePtr frame;
        std::uint32_t timestamp;
    };

    // The frame may stay empty when the factory gives none; the packet is then dropped and the next frame is broken.
    void NewFrame(FramePtr& frame, const RtpPacket& packet, std::uint32_t frameType, Watermark verdict);
    void DropFrame();
    // Verdict, sequence check and resumption after a discard. False when the packet is malformed (its padding is
    // wrong), after dropping the frame.
    bool BeginPacket(const RtpPacket& packet, Watermark verdict);
    // Appends to the current frame; a failed write or a frame beyond kMaxFrameSize drops the frame. Nothing is added
    // while discarding.
    bool Append(const void* bytes, std::uint64_t size);
    bool WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size);

    // Taken from the front by index and emptied once all are taken, so that a running stream keeps its capacity and
    // a frame allocates nothing here.
    std::vector<CompletedFrame> m_completedFrames;
    std::size_t m_taken = 0;
    FramePtr m_currentFrame;
    std::uint32_t m_frameCounter = 0;
    std::uint16_t m_lastSequenceNumber = 0;
    std::uint32_t m_unitsPerMs = kVideoUnitsPerMs;
    std::uint32_t m_frameTimestamp = 0;
    std::uint32_t m_mediaSubType;
    bool m_discard = false;
    bool m_haveSequenceNumber = false;
    ClockReference m_clockReference;
    IEncodedFrameFactory* m_frameFactory;
    std::size_t m_queueLimit = 0;
};

} // namespace zebmm::rtp
