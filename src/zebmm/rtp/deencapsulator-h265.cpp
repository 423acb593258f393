/*
 * Rebuilds access units from H.265 payloads: a packet is a single unit, an aggregate split by its
 * size fields, or a fragment joined to earlier ones, and their units go through AppendNalUnit. A
 * fragmented unit gets a provisional length at its start, which is patched through
 * m_fuLengthOffset when the end piece arrives. StartFrame resets the offset and fragment state, so
 * it has to come before a unit's position is recorded. At the marker, PostProcessFrame parses the
 * assembled frame for its type and then passes it to the base class.
 */
#include "zebmm/rtp/deencapsulator-h265.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/rtp/big-endian.h"

#include <algorithm>

namespace zebmm::rtp {
namespace {

constexpr std::uint32_t kAggregationPacket = 48;
constexpr std::uint32_t kFragmentationUnit = 49;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;
constexpr std::uint32_t kHighestPriority = 6;

// End of sequence, end of bitstream and filler data carry nothing a decoder needs.
bool IsLeftOut(std::uint32_t type)
{
    return type == h265::EOS_NUT || type == h265::EOB_NUT || type == h265::FD_NUT;
}

} // namespace

// Needs two readable bytes: a forbidden bit, 6 bits of type, 6 bits of layer id that straddle both
// bytes, and 3 bits of temporal id plus one. For 0x43 0x0A the type is 33, the layer is 32 + 1 =
// 33 and the temporal id is 2 - 1 = 1.
DeencapsulatorH265::NaluHeader DeencapsulatorH265::NaluHeader::From(const std::uint8_t* bytes)
{
    const std::uint32_t temporalIdPlus1 = bytes[1] & 7;
    return {(bytes[0] >> 1) & 0x3Fu, ((bytes[0] & 1u) << 5) | (bytes[1] >> 3),
            temporalIdPlus1 == 0 ? 0 : temporalIdPlus1 - 1};
}

DeencapsulatorH265::DeencapsulatorH265(IEncodedFrameFactory* frameFactory, std::uint32_t parseDepth)
    : DeencapsulatorBase(mstH265, frameFactory), m_parser(parseDepth)
{}

// Two bytes hold the payload header; a fragment needs a third, the FU header, whose start bit must
// be set without the end bit.
bool DeencapsulatorH265::IsFrameStart(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    if (n < 2)
        return false;
    if (NaluHeader::From(p).type != kFragmentationUnit)
        return true;
    return n >= 3 && (p[2] & (kFuStart | kFuEnd)) == kFuStart;
}

void DeencapsulatorH265::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftUnknown, verdict);
    m_writeOffset = 0;
    m_fragmenting = false;
    m_fuSkipped = false;
}

bool DeencapsulatorH265::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    const bool wellFormed = BeginPacket(*packet, verdict);
    if (!wellFormed || !m_discard) {
        // The marker test comes after unpacking, because an end fragment in this same packet
        // closes the unit and clears m_fragmenting.
        if (!wellFormed || !DeencapH265Packet(*packet, verdict) || (packet->GetMarker() && m_fragmenting)) {
            ZEBBASE_LOG(2, "Dropping malformed frame (deencapsulation failed or marker received while still "
                               << "fragmenting): " << FrameText{m_currentFrame});
            DropFrame();
        }
    }
    if (packet->GetMarker())
        PostProcessFrame(m_currentFrame, *packet);
    return !m_discard;
}

bool DeencapsulatorH265::DeencapH265Packet(const RtpPacket& packet, Watermark verdict)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    if (n < 2) {
        ZEBBASE_LOG(2, "Dropping invalid packet with payload length " << n << "< 2 ");
        return false;
    }
    if (!m_currentFrame)
        return false;
    const auto header = NaluHeader::From(p);
    const auto* data = p + 2;
    const auto d = n - 2;
    // End of sequence and end of bitstream consist of the header alone, so they may come without
    // data.
    if (d == 0 && header.type != h265::EOS_NUT && header.type != h265::EOB_NUT) {
        ZEBBASE_LOG(2, "Received empty packet with NAL unit type " << header.type);
        return false;
    }
    if (header.type == kFragmentationUnit) {
        if (d == 1) {
            ZEBBASE_LOG(2, "Received a fragmentation unit with missing FU payload");
            return false;
        }
        return ProcessFragmentationUnit(data, d, packet, verdict, header);
    }
    // Does nothing unless a fragmented unit is open. It may leave no frame, hence the second check
    // of m_currentFrame.
    RestartFrame(packet, verdict);
    m_fragmenting = false;
    if (!m_currentFrame)
        return false;
    if (header.type == kAggregationPacket) {
        // An aggregate holds at least two units, each with a 2-byte size and a 2-byte header: 2 *
        // (2 + 2) = 8.
        if (d < 8) {
            ZEBBASE_LOG(2, "Received an aggregation packet with missing mandatory content");
            return false;
        }
        return ProcessAggregationPacket(d, data);
    }
    AppendNalUnit(header, data, d);
    return true;
}

void DeencapsulatorH265::RestartFrame(const RtpPacket& packet, Watermark verdict)
{
    if (!m_fragmenting)
        return;
    if (m_currentFrame) {
        m_currentFrame->len = 0;
        m_currentFrame->disc = true;
        m_currentFrame->data.reset();
        // The base version is called directly, since the override would hand the emptied frame to
        // the parser.
        DeencapsulatorBase::PostProcessFrame(m_currentFrame, packet);
    }
    StartFrame(packet, verdict);
    if (m_currentFrame)
        m_currentFrame->disc = true;
}

// RFC 7798 4.4.3: the FU header with start and end bits and the type, then a piece of the unit.
bool DeencapsulatorH265::ProcessFragmentationUnit(const std::uint8_t* fu, std::uint64_t length, const RtpPacket& packet,
                                                  Watermark verdict, const NaluHeader& header)
{
    // Unlike H.264, the type fills the low 6 bits of the FU header, while the layer and temporal
    // ids come from the payload header.
    const std::uint32_t type = fu[0] & 0x3F;
    const bool start = fu[0] & kFuStart;
    const bool end = fu[0] & kFuEnd;
    const auto* data = fu + 1;
    const auto d = length - 1;
    if (type == kFragmentationUnit) {
        ZEBBASE_LOG(2, "Received a nested fragmentation unit");
        return false;
    }
    if (start && end) {
        ZEBBASE_LOG(2, "Received an illegal fragmentation unit with both start and end bits set");
        m_fragmenting = false;
        return false;
    }
    if (!start) {
        if (!m_fragmenting) {
            ZEBBASE_LOG(2, "Received an intermediate or end fragmentation unit without having received a start "
                               << "fragmentation unit before");
            return false;
        }
        // A different type means that the pieces belong to different units, so joining them would
        // corrupt the open one.
        if (type != m_fuNalType) {
            ZEBBASE_LOG(2, "Received an intermediate or end fragmentation unit with mismatching NAL unit type (is: "
                               << type << " expected: " << m_fuNalType << ")");
            m_fragmenting = false;
            return false;
        }
        if (!m_fuSkipped) {
            // m_fuNalSize counts data without the 2-byte header, which is added when the length is
            // patched: pieces of 1000, 1000 and 300 bytes give 2300 + 2 = 2302.
            m_fuNalSize += d;
            AppendToFrame(data, d);
            if (end)
                WriteAt(m_fuLengthOffset, U32Bytes(m_fuNalSize + 2).data(), 4);
        }
        // Also closes a skipped unit, which has no stored length to patch.
        if (end)
            m_fragmenting = false;
        return !m_discard;
    }
    // Must precede the assignments below: when it starts a new frame, StartFrame clears
    // m_fragmenting and m_fuSkipped and sets m_writeOffset to 0.
    RestartFrame(packet, verdict);
    if (!m_currentFrame)
        return false;
    m_fragmenting = true;
    m_fuNalType = type;
    m_fuSkipped = IsLeftOut(type);
    m_fuLengthOffset = m_writeOffset;
    m_fuNalSize = d;
    // Writes the length of this first piece plus 2 as a placeholder, at the offset just recorded.
    AppendNalUnit({type, header.layerId, header.temporalId}, data, d);
    return !m_discard;
}

// RFC 7798 4.4.2: each aggregated unit is a 16-bit size followed by that many bytes, its 2-byte header first.
bool DeencapsulatorH265::ProcessAggregationPacket(std::uint64_t remaining, const std::uint8_t* q)
{
    // A size of 24 covers the 2-byte header and 22 data bytes, and the loop moves on by 26. A
    // single byte left at the end is ignored.
    while (remaining >= 2) {
        const std::uint64_t size = ReadU16(q);
        if (size < 2 || size > remaining - 2) {
            ZEBBASE_LOG(2, "Received an aggregation packet with an inconsistent NALU size");
            return false;
        }
        const auto unit = NaluHeader::From(q + 2);
        // Types from 48 up include aggregates and fragments, which cannot be nested here.
        if (unit.type >= kAggregationPacket) {
            ZEBBASE_LOG(2, "Received an aggregation packet containing an invalid NAL unit type: " << unit.type);
            return false;
        }
        AppendNalUnit(unit, q + 4, size - 2);
        q += 2 + size;
        remaining -= 2 + size;
    }
    return !m_discard;
}

// Needs a current frame. The lowest temporal id in the frame decides its priority: id 0 gives 6
// and id 2 gives 4, and the higher value wins. Units left out of the frame still count towards it.
void DeencapsulatorH265::AppendNalUnit(const NaluHeader& header, const std::uint8_t* data, std::uint64_t length)
{
    auto& frame = *m_currentFrame;
    frame.prio = std::max(frame.prio, kHighestPriority - std::min(header.temporalId, kHighestPriority));
    if (IsLeftOut(header.type))
        return;
    // The forbidden bit comes out as 0, and a temporal id field that arrived as 0 is written as 1.
    // Type 33 with layer 0 and temporal id 0 becomes 0x42 0x01.
    const std::uint8_t rebuilt[] = {
        static_cast<std::uint8_t>((header.type << 1) | (header.layerId >> 5)),
        static_cast<std::uint8_t>(((header.layerId & 0x1F) << 3) | (header.temporalId + 1))};
    const auto size = U32Bytes(length + 2);
    // The offset moves only when all three writes succeed, so it never counts a partly written
    // unit.
    if (Append(size.data(), size.size()) && Append(rebuilt, sizeof rebuilt) && Append(data, length))
        m_writeOffset += 4 + 2 + length;
}

void DeencapsulatorH265::AppendToFrame(const std::uint8_t* data, std::uint64_t length)
{
    if (Append(data, length))
        m_writeOffset += length;
}

// Parsing has to wait until here because it needs the whole frame with its final lengths. Broken
// frames skip it, and the base class is called in either case.
void DeencapsulatorH265::PostProcessFrame(FramePtr& frame, const RtpPacket& packet)
{
    // Taken on entry, so the message below is about frames that were already being discarded and
    // not about one that fails to parse here.
    const bool discarding = m_discard;
    if (!discarding && frame) {
        if (!m_parser.ParseFrame(frame)) {
            ZEBBASE_LOG(2, "Error parsing frame to get the frame type " << FrameText{frame});
            DropFrame();
        } else {
            frame->type = m_parser.GetFrameType();
            if ((frame->type == eftI || frame->type == eftP) && frame->prio != kHighestPriority) {
                ZEBBASE_LOG(2, "Received frame with wrong priority " << frame->prio << " (" << FrameText{frame} << ")");
                frame->prio = kHighestPriority;
            }
        }
    }
    if (discarding) {
        ZEBBASE_LOG(1, "Post-processing a broken frame " << FrameText{frame});
    }
    DeencapsulatorBase::PostProcessFrame(frame, packet);
}

} // namespace zebmm::rtp
