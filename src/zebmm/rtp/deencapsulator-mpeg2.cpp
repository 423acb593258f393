/*
 * Joins the bytes held from the last payload to the new data, searches that run for 00 00 01 and
 * lets the value byte drive a small state machine. Bytes ahead of a start code go to the picture
 * in progress before the state changes; the code itself goes to the picture that is current
 * afterwards. A picture ends only when a later non-slice code arrives, so state, held bytes and
 * the pending broken mark live on between packets, and Restart resets them together.
 */
#include "zebmm/rtp/deencapsulator-mpeg2.h"

#include "zebmm/parser/parser-mpeg2.h"

#include <algorithm>

namespace zebmm::rtp {
namespace {

// RFC 2250 3.4: the video-specific header, and the MPEG-2 extension after it when T is set (3.4.1).
constexpr std::uint64_t kVideoHeader = 4;
constexpr std::uint64_t kExtensionHeader = 4;
constexpr std::uint8_t kExtensionBit = 0x04;
constexpr std::uint8_t kLastSlice = 0xAF;
constexpr std::uint8_t kPicture = 0x00;
constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kGroupOfPictures = 0xB8;

// Gives 4, or 8 with the T bit set. The first byte must be readable, and the result may lie beyond
// the payload, so callers compare it with the length.
std::uint64_t DataOffset(const std::uint8_t* payload)
{
    return kVideoHeader + ((payload[0] & kExtensionBit) ? kExtensionHeader : 0);
}

bool IsSlice(std::uint8_t value)
{
    return value >= 1 && value <= kLastSlice;
}

} // namespace

DeencapsulatorMpeg2::DeencapsulatorMpeg2(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(mstMPEG2, frameFactory)
{}

bool DeencapsulatorMpeg2::IsFrameStart(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    if (n < kVideoHeader)
        return false;
    const auto at = DataOffset(p);
    if (n < at + 4 || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
        return false;
    const auto value = p[at + 3];
    return value == kPicture || value == kSequenceHeader || value == kGroupOfPictures;
}

// The type and the priority are provisional: PostProcessFrame replaces both once the whole picture
// can be parsed.
void DeencapsulatorMpeg2::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftUnknown, verdict);
    if (!m_currentFrame)
        return;
    m_currentFrame->prio = 2;
    if (m_brokenPending)
        m_currentFrame->disc = true;
}

void DeencapsulatorMpeg2::PostProcessFrame(FramePtr& frame, const RtpPacket& packet)
{
    if (!frame)
        return;
    ParserMpeg2 parser;
    parser.ParseFrame(frame);
    frame->type = parser.GetFrameType();
    // A picture without a recognised type is released here and never reaches the base class.
    if (frame->type == eftUnknown) {
        frame.reset();
        return;
    }
    frame->prio = frame->type == eftB ? 2 : 3;
    DeencapsulatorBase::PostProcessFrame(frame, packet);
}

// Held bytes must go too, or they would be joined to data that does not follow them. The next
// picture to start is marked as discontinuous.
void DeencapsulatorMpeg2::Restart()
{
    m_state = State::NoPicture;
    m_held = 0;
    m_work.clear();
    m_brokenPending = true;
}

// For the values B3, B8, 00, 01, 02, 00 the first opens a frame, B8 and 00 stay in its headers, 01
// moves to Slices, 02 changes nothing, and the last 00 finishes the frame and opens the next.
void DeencapsulatorMpeg2::StartCode(std::uint8_t value, const RtpPacket& packet, Watermark verdict)
{
    const bool slice = IsSlice(value);
    switch (m_state) {
    case State::NoPicture:
        if (slice)
            return;
        break;
    case State::Headers:
        if (slice)
            m_state = State::Slices;
        return;
    case State::Slices:
        if (slice)
            return;
        PostProcessFrame(m_currentFrame, packet);
        break;
    }
    m_currentFrame.reset();
    StartFrame(packet, verdict);
    m_brokenPending = false;
    m_state = State::Headers;
}

bool DeencapsulatorMpeg2::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    // Compared after BeginPacket to tell whether that call itself started a frame.
    const auto made = m_frameCounter;
    const bool wellFormed = BeginPacket(*packet, verdict);
    // A frame that the packet check started broken, as after a loss, passes its mark on to the picture that follows.
    if (m_frameCounter != made && m_currentFrame && m_currentFrame->disc)
        m_brokenPending = true;
    if (m_discard || !wellFormed) {
        Restart();
        return wellFormed;
    }
    const auto n = packet->MediaLength();
    if (n < kVideoHeader)
        return false;
    const auto offset = DataOffset(packet->Media());
    if (n < offset) {
        DropFrame();
        Restart();
        return false;
    }

    // The held bytes and this payload's data as one run, in which start codes are found whole.
    m_work.resize(m_held);
    m_work.insert(m_work.end(), packet->Media() + offset, packet->Media() + n);
    const auto* w = m_work.data();
    const auto size = m_work.size();
    std::size_t written = 0; // bytes of w that are in the frame or not kept
    std::size_t hold = size;
    for (std::size_t k = 0; k + 2 < size; ++k) {
        if (w[k] != 0 || w[k + 1] != 0 || w[k + 2] != 1)
            continue;
        if (k + 3 == size) {
            hold = k; // the value byte comes with the next payload
            break;
        }
        // These bytes precede the start code, so they must be appended before StartCode can finish
        // the frame.
        if (m_state != State::NoPicture)
            Append(w + written, k - written);
        StartCode(w[k + 3], *packet, verdict);
        if (m_state != State::NoPicture)
            Append(w + k, 4);
        written = k + 4;
        k += 3;
        if (m_discard)
            break;
    }
    if (hold == size) {
        // Zeros that end the payload may begin the next start code.
        while (hold > written && size - hold < 2 && w[hold - 1] == 0)
            --hold;
    }
    if (m_state != State::NoPicture && hold > written)
        Append(w + written, hold - written);
    if (m_discard) {
        Restart();
        return true;
    }
    // The unfinished tail, three bytes at most, moves to the front for the next payload to
    // continue.
    m_held = size - hold;
    std::copy(m_work.begin() + static_cast<std::ptrdiff_t>(hold), m_work.end(), m_work.begin());
    m_work.resize(m_held);
    return true;
}

} // namespace zebmm::rtp
