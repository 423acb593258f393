/*
 * Rebuilds access units from H.264 payloads by routing each packet on its NAL unit type: single
 * units and the units of a STAP-A go straight to AppendNalUnit, while FU-A pieces are joined
 * across calls. The fragment members carry the open unit from packet to packet, and m_writeOffset
 * tracks where the next length prefix lands so that it can be patched after the last piece. A
 * helper that returns false makes ProcessRtpPacket drop the frame. At the marker the frame's type
 * and priority are settled before PostProcessFrame gets it.
 */
#include "zebmm/rtp/deencapsulator-h264.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/rtp/big-endian.h"

#include <algorithm>
#include <optional>

namespace zebmm::rtp {
namespace {

// RFC 6184 5.2 and ITU-T H.264 Table 7-1.
constexpr std::uint32_t kNonIdrSlice = 1;
constexpr std::uint32_t kIdrSlice = 5;
constexpr std::uint32_t kSei = 6;
constexpr std::uint32_t kAccessUnitDelimiter = 9;
constexpr std::uint32_t kEndOfSequence = 10;
constexpr std::uint32_t kEndOfStream = 11;
constexpr std::uint32_t kFiller = 12;
constexpr std::uint32_t kLastNalUnitType = 23;
constexpr std::uint32_t kStapA = 24;
constexpr std::uint32_t kFuA = 28;
constexpr std::uint8_t kTypeMask = 0x1F;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;
constexpr std::uint32_t kPriorityOfReference = 3;

// Units that carry no picture data a decoder needs: end of sequence and stream, filler, and the reserved and
// unspecified types. They are left out of the frame, which stays whole.
bool IsLeftOut(std::uint32_t type)
{
    return type == 0 || type == kEndOfSequence || type == kEndOfStream ||
           (type >= kFiller && type <= kLastNalUnitType) || type >= 30;
}

// ITU-T H.264 9.1: an Exp-Golomb code is leadingZeroBits zeros, a one, then leadingZeroBits bits, read from bit on;
// none for a code that runs past the end or has more than 31 zeros.
std::optional<std::uint32_t> ReadExpGolomb(const std::uint8_t* data, std::uint64_t length, std::uint64_t& bit)
{
    // With at most 31 zeros the largest result is (2^31 - 1) + (2^31 - 1) = 2^32 - 2, so neither
    // the shift nor the sum overflows 32 bits.
    constexpr unsigned kMaxZeros = 31;
    const auto next = [&]() -> int {
        if (bit >= length * 8)
            return -1;
        // The most significant bit comes first: bit 10 lies in byte 1 and is shifted right by 5.
        const int value = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return value;
    };
    unsigned zeros = 0;
    for (int value = next(); value != 1; value = next()) {
        if (value < 0 || ++zeros > kMaxZeros)
            return std::nullopt;
    }
    std::uint32_t suffix = 0;
    for (unsigned i = 0; i < zeros; ++i) {
        const int value = next();
        if (value < 0)
            return std::nullopt;
        suffix = suffix << 1 | static_cast<std::uint32_t>(value);
    }
    // The code 00110 has two zeros and the suffix 10, which gives 4 - 1 + 2 = 5.
    return (std::uint32_t{1} << zeros) - 1 + suffix;
}

} // namespace

DeencapsulatorH264::DeencapsulatorH264(IEncodedFrameFactory* frameFactory) : DeencapsulatorBase(mstH264, frameFactory)
{}

// An FU-A opens a frame only with its start bit set and its end bit clear, because a later piece
// lacks the beginning of its unit. The second byte is the FU header, hence the minimum of two.
bool DeencapsulatorH264::IsFrameStart(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    if (packet.MediaLength() < 2)
        return false;
    const std::uint32_t type = p[0] & kTypeMask;
    return type <= kStapA || (type == kFuA && (p[1] & (kFuStart | kFuEnd)) == kFuStart);
}

// The offset and the fragment state describe positions in one frame, so they are reset together
// with it.
void DeencapsulatorH264::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftUnknown, verdict);
    m_writeOffset = 0;
    m_fragmenting = false;
    m_fuSkipped = false;
}

bool DeencapsulatorH264::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    bool result = true;
    const bool wellFormed = BeginPacket(*packet, verdict);
    // While discarding, a packet that passes BeginPacket is not unpacked; one that fails it drops
    // the frame in either state.
    if (!wellFormed || !m_discard) {
        const bool ok = wellFormed && DeencapH264Packet(*packet, verdict);
        // A marker while a unit is still open means that its end piece is missing, so its length
        // prefix was never completed.
        if (!ok || (packet->GetMarker() && m_fragmenting)) {
            ZEBBASE_LOG(2, "Dropping malformed frame due to marker received while still fragmenting "
                               << FrameText{m_currentFrame});
            DropFrame();
            result = false;
        }
    }
    if (!packet->GetMarker() || !m_currentFrame)
        return result;

    auto& frame = *m_currentFrame;
    // A frame that is already marked broken and holds nothing has no slices to judge, so it is
    // passed on before the unknown-type check below would drop it.
    if (frame.disc && frame.type == eftUnknown && frame.len == 0) {
        PostProcessFrame(m_currentFrame, *packet);
        return result;
    }
    // A frame of nothing but parameter sets or SEI has no slice to set its type and ends here.
    if (frame.type == eftUnknown) {
        ZEBBASE_LOG(2, "Dropping frame with unknown frame type " << FrameText{m_currentFrame}
                                                                 << ", most probably due to malformed stream.");
        DropFrame();
        return false;
    }
    // The priority so far is the highest nal_ref_idc seen: an IDR picture sent with 1 is raised to
    // 3 here. B frames keep what they came with.
    if ((frame.type == eftI || frame.type == eftP) && frame.prio != kPriorityOfReference) {
        ZEBBASE_LOG(2, "Received frame with wrong priority " << frame.prio << " (" << FrameText{m_currentFrame} << ")");
        frame.prio = kPriorityOfReference;
    }
    PostProcessFrame(m_currentFrame, *packet);
    return result;
}

bool DeencapsulatorH264::AbandonFragment(const RtpPacket& packet, Watermark verdict)
{
    if (m_currentFrame) {
        m_currentFrame->disc = true;
        m_currentFrame->len = 0;
        m_currentFrame->data.reset();
        PostProcessFrame(m_currentFrame, packet);
    }
    // Cleared before the start check, so that a packet that cannot begin a frame does not leave
    // the old unit open.
    m_fragmenting = false;
    if (!IsFrameStart(packet))
        return false;
    StartFrame(packet, verdict);
    if (m_currentFrame)
        m_currentFrame->disc = true;
    return m_currentFrame != nullptr;
}

bool DeencapsulatorH264::DeencapH264Packet(const RtpPacket& packet, Watermark verdict)
{
    if (!m_currentFrame)
        return false;
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    if (n == 0) {
        ZEBBASE_LOG(2, "Dropping packet with payload length " << n << "< 1 ");
        return false;
    }
    const std::uint32_t nri = (p[0] >> 5) & 3;
    const std::uint32_t type = p[0] & kTypeMask;
    if (type <= kLastNalUnitType || type == kStapA) {
        // A whole unit appended now would land between the pieces of the open one, so the frame
        // holding that one is given up first.
        if (m_fragmenting && !AbandonFragment(packet, verdict))
            return false;
        if (type == kStapA)
            return DeencapAggregate(p + 1, n - 1);
        return AppendNalUnit(nri, type, p + 1, n - 1);
    }
    if (type == kFuA)
        return DeencapFragment(packet, verdict);
    // Of the packet types, 30 and 31 pass here without effect; 25, 26, 27 and 29 are refused
    // below.
    if (IsLeftOut(type))
        return true;
    ZEBBASE_LOG(2, "Received unsupported NAL Unit type (A) " << type);
    return false;
}

// RFC 6184 5.7.1: each aggregated unit is a 16-bit size followed by that many bytes, its NAL header first.
bool DeencapsulatorH264::DeencapAggregate(const std::uint8_t* q, std::uint64_t remaining)
{
    // A size of 10 covers the NAL header and 9 data bytes, and the loop then advances by 12. A
    // step needs 3 bytes, the size and a header; one or two bytes left at the end are ignored.
    while (remaining >= 3) {
        const std::uint64_t size = ReadU16(q);
        if (size == 0 || size > remaining - 2) {
            ZEBBASE_LOG(2, "Received STAP (A) NAL Unit that is too short");
            return false;
        }
        const std::uint32_t type = q[2] & kTypeMask;
        // Aggregates and fragments cannot be nested in an aggregate, so only types up to 23 are
        // taken.
        if (type > kLastNalUnitType) {
            ZEBBASE_LOG(2, "Received STAP (A) NAL Unit containing invalid NAL Unit Type " << type);
            return false;
        }
        if (!AppendNalUnit((q[2] >> 5) & 3, type, q + 3, size - 1))
            return false;
        q += 2 + size;
        remaining -= 2 + size;
    }
    return true;
}

// RFC 6184 5.8: the FU indicator, the FU header with start and end bits and the type, then a piece of the unit.
bool DeencapsulatorH264::DeencapFragment(const RtpPacket& packet, Watermark verdict)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    // The caller has ruled out an empty payload; with a single byte there is no FU header to read
    // at p[1].
    if (n == 1) {
        ZEBBASE_LOG(2, "Received empty Fragmentation Unit (A)");
        return false;
    }
    const std::uint32_t nri = (p[0] >> 5) & 3;
    const std::uint32_t type = p[1] & kTypeMask;
    const bool start = p[1] & kFuStart;
    const bool end = p[1] & kFuEnd;
    const auto* data = p + 2;
    const auto d = n - 2;

    if (start && end) {
        ZEBBASE_LOG(2, "Received Illegal Fragmentation Unit (A) with start and end bit set");
        m_fragmenting = false;
        return false;
    }
    if (start) {
        if (m_fragmenting && !AbandonFragment(packet, verdict))
            return false;
        // Must follow AbandonFragment, which can begin a new frame and so move m_writeOffset back
        // to 0.
        m_fuLengthOffset = m_writeOffset;
        // Counts the rebuilt header byte plus the n - 2 data bytes, the same length that
        // AppendNalUnit writes as a provisional prefix.
        m_fuNalSize = n - 1;
        m_fuNalType = type;
        m_fuSkipped = IsLeftOut(type);
        if (!AppendNalUnit(nri, type, data, d))
            return false;
        // Set only once the first piece is stored, so a failed start leaves no unit open.
        m_fragmenting = true;
        return true;
    }

    const char* which = end ? "End" : "Intermediate";
    if (!m_fragmenting) {
        ZEBBASE_LOG(2, "Received " << which << " Fragmentation Unit (A) with end bit without receiving Start "
                                   << "Fragmentation Unit first");
        return false;
    }
    if (type != m_fuNalType) {
        ZEBBASE_LOG(2, "Received " << which << " Fragmentation Unit (A) with mismatching NAL unit type (is: " << type
                                   << " expected: " << m_fuNalType << ")");
        m_fragmenting = false;
        return false;
    }
    if (!m_fuSkipped) {
        if (!Append(data, d)) {
            ZEBBASE_LOG(2, "Could not append data to current frame");
            m_fragmenting = false;
            return false;
        }
        m_fuNalSize += d;
        m_writeOffset += d;
    }
    // Only now is the full size known. Pieces of 998, 998 and 500 data bytes give 1 + 998 + 998 +
    // 500 = 2497, written over the provisional 999. A skipped unit has no prefix in the frame to
    // patch.
    if (end) {
        if (!m_fuSkipped && !WriteAt(m_fuLengthOffset, U32Bytes(m_fuNalSize).data(), 4)) {
            m_fragmenting = false;
            return false;
        }
        m_fragmenting = false;
    }
    return true;
}

// Also receives the first piece of a fragmented unit, which is enough to find the slice type
// because the slice header comes first. Needs a current frame. The priority is raised even for
// units that are then left out.
bool DeencapsulatorH264::AppendNalUnit(std::uint32_t nri, std::uint32_t type, const std::uint8_t* data,
                                       std::uint64_t length)
{
    auto& frame = *m_currentFrame;
    frame.prio = std::max(frame.prio, nri);
    // The header is rebuilt with a one-bit priority: 0x65, an IDR slice with nal_ref_idc 3,
    // becomes 0x25.
    const auto header = static_cast<std::uint8_t>(((nri != 0 ? 1 : 0) << 5) | type);
    if (type == kIdrSlice) {
        frame.type = eftI;
    } else if (type == kNonIdrSlice) {
        if (length >= 4) {
            // ITU-T H.264 7.3.3: first_mb_in_slice and slice_type open the slice header; a slice whose codes can't
            // be read counts as type 0.
            std::uint64_t bit = 0;
            const auto firstMb = ReadExpGolomb(data, length, bit);
            const auto sliceType = firstMb ? ReadExpGolomb(data, length, bit).value_or(0) : 0;
            // Slice types 1 and 6 both mean B. A first byte of 0x9E holds the codes 1 and 00111,
            // so first_mb is 0 and the type is 6. A B slice overrides a type set earlier, while P
            // is only set when none is known.
            if (sliceType == 1 || sliceType == 6)
                frame.type = eftB;
            else if (frame.type == eftUnknown) {
                frame.type = eftP;
                frame.prio = kPriorityOfReference;
            }
        }
    } else if (IsLeftOut(type)) {
        // Returning before anything is written keeps m_writeOffset in step with the frame's
        // contents.
        return true;
    } else if (type < kSei || type > kAccessUnitDelimiter) {
        ZEBBASE_LOG(2, "Unknown NALU type: " << type);
        return false;
    }
    // The unit's 4-byte length and its header go in one write.
    const auto size = U32Bytes(length + 1);
    const std::uint8_t prefix[] = {size[0], size[1], size[2], size[3], header};
    if (!Append(prefix, sizeof(prefix)) || !Append(data, length)) {
        ZEBBASE_LOG(2, "Could not append data to current frame");
        return false;
    }
    // Four length bytes and one header byte precede the data.
    m_writeOffset += length + 5;
    return true;
}

} // namespace zebmm::rtp
