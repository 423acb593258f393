/*
 * Carries a frame from its first packet to the queue. BeginPacket comes first for a packet: it
 * starts m_currentFrame when there is none, merges the verdict and checks the sequence number.
 * Append and WriteAt then fill the frame, and PostProcessFrame queues it for GetFrame, which hands
 * frames out in order. m_discard links these steps: DropFrame sets it, Append and WriteAt refuse
 * data while it is set, and the next frame made clears it and starts with disc set.
 */
#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {
namespace {

// The verdict that a frame's watermark bits stand for.
Watermark VerdictOf(std::uint32_t prop)
{
    switch (prop & kPropWatermarkMask) {
    case kPropWatermarkNotValid:
        return Watermark::NotValid;
    case kPropWatermarkValid:
        return Watermark::Valid;
    case kPropWatermarkHashValid:
        return Watermark::HashValid;
    case kPropWatermarkSignedHashValid:
        return Watermark::SignedHashValid;
    default:
        return Watermark::NotSet;
    }
}

} // namespace

DeencapsulatorBase::DeencapsulatorBase(std::uint32_t mediaSubType, IEncodedFrameFactory* frameFactory)
    : m_mediaSubType(mediaSubType), m_frameFactory(frameFactory)
{}

void DeencapsulatorBase::SetClockReference(const zebbase::Time& time, std::uint32_t timestamp, double speedPercent)
{
    m_clockReference.referenceTime.ticks = time.ticks;
    m_clockReference.referenceTime.uncertainty = time.uncertainty;
    m_clockReference.referenceTimestamp = timestamp;
    m_clockReference.speed = speedPercent / 100;
}

ClockReferenceSetting DeencapsulatorBase::GetClockReference() const
{
    return {m_clockReference.referenceTime, static_cast<std::uint32_t>(m_clockReference.referenceTimestamp),
            m_clockReference.speed * 100, false};
}

bool DeencapsulatorBase::GetFrame(std::shared_ptr<EncodedFrame>& frame, std::uint32_t& timestamp)
{
    if (m_taken == m_completedFrames.size()) {
        frame.reset();
        timestamp = 0;
        return false;
    }
    // The move leaves an empty pointer in the slot, so the queue no longer keeps a fetched frame
    // alive.
    frame = std::move(m_completedFrames[m_taken].frame);
    timestamp = m_completedFrames[m_taken].timestamp;
    if (++m_taken == m_completedFrames.size()) {
        m_completedFrames.clear();
        m_taken = 0;
    }
    return true;
}

bool DeencapsulatorBase::GetFrame(std::shared_ptr<EncodedFrame>& frame)
{
    std::uint32_t timestamp;
    return GetFrame(frame, timestamp);
}

void DeencapsulatorBase::PostProcessFrame(FramePtr& frame, const RtpPacket& packet)
{
    if (!frame)
        return;
    frame->rxTime.ticks = packet.m_receiveTime.ticks;
    frame->rxTime.uncertainty = packet.m_receiveTime.uncertainty;
    // The time is computed from the timestamp of the packet that started the frame, while rxTime
    // and the queued timestamp come from the packet that finished it.
    const auto ts = m_clockReference.ToTime(m_frameTimestamp, m_unitsPerMs);
    frame->ts.ticks = ts.ticks;
    frame->ts.uncertainty = ts.uncertainty;
    m_completedFrames.push_back({std::move(frame), packet.GetTimestamp()});
    // With a limit of 64, the 65th waiting frame releases the oldest one; m_taken moves on, so
    // GetFrame passes over the emptied slot.
    if (m_queueLimit && QueuedFrames() > m_queueLimit)
        m_completedFrames[m_taken++].frame.reset(); // the oldest goes
    // The frames taken or dropped are left behind once they are half the list, which then holds at most twice the
    // limit.
    if (m_taken > 0 && 2 * m_taken >= m_completedFrames.size()) {
        m_completedFrames.erase(m_completedFrames.begin(),
                                m_completedFrames.begin() + static_cast<std::ptrdiff_t>(m_taken));
        m_taken = 0;
    }
    frame.reset();
}

bool DeencapsulatorBase::IsFrameStart(const RtpPacket&)
{
    // Unless a subclass overrides this, a packet can begin a frame anywhere, so after a loss
    // BeginPacket resumes with the very packet that showed the gap.
    return true;
}

void DeencapsulatorBase::NewFrame(FramePtr& frame, const RtpPacket& packet, std::uint32_t frameType, Watermark verdict)
{
    m_frameTimestamp = packet.GetTimestamp();
    frame = m_frameFactory ? m_frameFactory->CreateFrame() : nullptr;
    if (!frame) {
        // No frame number is used up here, and the next frame that is made gets disc set.
        m_discard = true;
        return;
    }
    frame->mst = m_mediaSubType;
    frame->seq = m_frameCounter++;
    frame->type = frameType;
    frame->disc = m_discard;
    frame->prop = WatermarkFlag(verdict);
    frame->prio = 0;
    m_discard = false;
}

void DeencapsulatorBase::DropFrame()
{
    // The emptied frame stays current, so the end of the picture can still queue it, with length 0
    // and disc set.
    if (m_currentFrame) {
        m_currentFrame->len = 0;
        m_currentFrame->disc = true;
        m_currentFrame->data.reset();
    }
    m_discard = true;
}

bool DeencapsulatorBase::BeginPacket(const RtpPacket& packet, Watermark verdict)
{
    // One NotValid packet makes the whole frame NotValid, whatever came before or after. Any other
    // disagreement, such as Valid followed by HashValid, clears prop to 0.
    if (m_currentFrame && VerdictOf(m_currentFrame->prop) != verdict) {
        const bool notValid = verdict == Watermark::NotValid || VerdictOf(m_currentFrame->prop) == Watermark::NotValid;
        m_currentFrame->prop = notValid ? kPropWatermarkNotValid : 0;
    }
    if (!m_currentFrame) {
        StartFrame(packet, verdict);
        if (m_currentFrame && !IsFrameStart(packet))
            m_currentFrame->disc = true;
    }

    const auto seq = packet.GetSequenceNumber();
    if (!m_haveSequenceNumber) {
        m_haveSequenceNumber = true;
        m_lastSequenceNumber = seq;
    } else {
        // The cast makes 0 follow 65535. A repeated or late packet counts as a gap too: after 10,
        // another 10 is not the expected 11.
        const auto expected = static_cast<std::uint16_t>(m_lastSequenceNumber + 1);
        m_lastSequenceNumber = seq;
        if (seq != expected) {
            DropFrame();
            m_clockReference.Reset();
        }
    }

    // If this packet can begin a frame, reception resumes at once: the dropped frame, which may be
    // the one started a few lines up, gives way to a new one with the next seq. Otherwise the
    // discarding goes on.
    if (m_discard && IsFrameStart(packet)) {
        m_discard = false;
        m_currentFrame.reset();
        StartFrame(packet, verdict);
        if (m_currentFrame)
            m_currentFrame->disc = true;
    }
    if (packet.IsMalformed()) {
        DropFrame();
        return false;
    }
    return true;
}

bool DeencapsulatorBase::Append(const void* bytes, std::uint64_t size)
{
    if (m_discard || !m_currentFrame)
        return false;
    if (size == 0)
        return true;
    // The first test keeps the unsigned subtraction from wrapping. With 10 bytes of room left, a
    // size of 11 drops the whole frame rather than cutting it short.
    if (m_currentFrame->len > kMaxFrameSize || size > kMaxFrameSize - m_currentFrame->len ||
        !m_currentFrame->Append(bytes, size)) {
        DropFrame();
        return false;
    }
    return true;
}

bool DeencapsulatorBase::WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t size)
{
    if (m_discard || !m_currentFrame)
        return false;
    if (!m_currentFrame->WriteAt(offset, bytes, size)) {
        DropFrame();
        return false;
    }
    return true;
}

zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, FrameText text)
{
    if (text.frame)
        return stream << *text.frame;
    return stream << "nullptr";
}

} // namespace zebmm::rtp
