/*
 * Joins the RFC 2190 packets of an H.263 picture into one frame: the first payload with its
 * header, then the later payloads without theirs. Packets may split a byte, so AppendPayload holds
 * back a partly used last byte in m_pendingByte and m_pendingEndBits and merges it with the first
 * byte of the next packet. At the marker bit ProcessRtpPacket adds the byte still held and
 * rewrites the first byte of the frame. StartFrame clears the held state, which keeps the bits of
 * one picture out of the next.
 */
#include "zebmm/rtp/deencapsulator-h263.h"

#include "zebmm/rtp/big-endian.h"

namespace zebmm::rtp {
namespace {

// RFC 2190 5: the first byte of the payload header.
constexpr std::uint8_t kModeBOrC = 0x80; // F
constexpr std::uint8_t kModeC = 0x40;    // P
// The 4-byte mode-A header and 8 bytes of picture data; the last bits that ReadPictureHeader looks
// at, 59 to 61, lie within those 64.
constexpr std::uint64_t kPictureHeaderBytes = 12;
constexpr std::uint64_t kModeAHeader = 4;
constexpr std::uint32_t kExtendedSourceFormat = 7;
// Both masks are indexed by a count of unused bits: kStartMask[3] is 0x1F and clears the top
// three, kEndMask[3] is 0xF8 and clears the low three.
constexpr std::uint8_t kStartMask[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
constexpr std::uint8_t kEndMask[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
constexpr std::uint64_t kTrailingZeros = 8;
constexpr std::uint64_t kTrimmedZeros = 4;

std::uint8_t StartBits(std::uint8_t header)
{
    return (header >> 3) & 7;
}

std::uint8_t EndBits(std::uint8_t header)
{
    return header & 7;
}

std::uint64_t HeaderLength(std::uint8_t header)
{
    if (!(header & kModeBOrC))
        return 4;
    return (header & kModeC) ? 12 : 8;
}

// Bits of the 64 that follow the mode-A header, counted from the most significant.
std::uint32_t Bits(std::uint64_t word, unsigned first, unsigned count)
{
    return static_cast<std::uint32_t>((word >> (64 - first - count)) & ((std::uint64_t{1} << count) - 1));
}

// ITU-T H.263 5.1: PSC (22 bits), TR (8), PTYPE; with source format 7, PLUSPTYPE with UFEP and OPPTYPE.
struct PictureHeader {
    bool valid = false;
    bool intra = false;
};

PictureHeader ReadPictureHeader(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    if (packet.MediaLength() < kPictureHeaderBytes || (p[0] & kModeBOrC))
        return {};
    const std::uint64_t word = (std::uint64_t{ReadU32(p + kModeAHeader)} << 32) | ReadU32(p + kModeAHeader + 4);
    if (Bits(word, 0, 22) != 0x20)
        return {};
    if (Bits(word, 35, 3) != kExtendedSourceFormat)
        return {true, Bits(word, 38, 1) == 0};
    const auto ufep = Bits(word, 38, 3);
    if (ufep > 1)
        return {};
    return {true, Bits(word, ufep == 0 ? 41 : 59, 3) == 0};
}

} // namespace

DeencapsulatorH263::DeencapsulatorH263(IEncodedFrameFactory* frameFactory) : DeencapsulatorBase(mstH263, frameFactory)
{}

bool DeencapsulatorH263::IsFrameStart(const RtpPacket& packet)
{
    return ReadPictureHeader(packet).valid;
}

void DeencapsulatorH263::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    const bool intra = ReadPictureHeader(packet).intra;
    NewFrame(m_currentFrame, packet, intra ? eftI : eftP, verdict);
    if (m_currentFrame)
        m_currentFrame->prio = intra ? 3 : 2;
    m_pendingEndBits = m_pendingByte = m_firstByte = 0;
}

bool DeencapsulatorH263::AppendPayload(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    if (!m_currentFrame || n == 0)
        return false;
    const bool empty = m_currentFrame->len == 0;
    const std::uint64_t h = empty ? 0 : HeaderLength(p[0]);
    if (n <= h) {
        m_pendingEndBits = m_pendingByte = 0;
        return true;
    }
    const auto* data = p + h;
    const auto d = n - h;
    const auto endBits = EndBits(p[0]);
    if (empty)
        m_firstByte = data[0];
    std::uint64_t from = 0;
    if (m_pendingEndBits) {
        // A held 0xAB with 3 unused end bits gives 0xA8, a next byte 0xFD with 5 unused start bits
        // gives 0x05, and the merged byte is 0xAD.
        const auto merged = static_cast<std::uint8_t>((m_pendingByte & kEndMask[m_pendingEndBits]) |
                                                      (data[0] & kStartMask[StartBits(p[0])]));
        if (d == 1 && endBits) {
            // The one byte both ends the last packet's bits and begins the next's: it is held again.
            m_pendingByte = merged;
            m_pendingEndBits = endBits;
            return true;
        }
        if (!Append(&merged, 1))
            return false;
        from = 1;
    }
    const auto until = endBits ? d - 1 : d;
    if (until > from && !Append(data + from, until - from))
        return false;
    m_pendingEndBits = endBits;
    m_pendingByte = data[d - 1];
    return true;
}

bool DeencapsulatorH263::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    const bool wellFormed = BeginPacket(*packet, verdict);
    const auto n = packet->MediaLength();
    // When the last packet closes with eight zero bytes, four of them are cut from the packet
    // itself, so this has to run before AppendPayload reads the payload length.
    if (packet->GetMarker() && n > kTrailingZeros && packet->m_length <= RtpPacket::kMaxAdjustedLength) {
        const auto* tail = packet->Media() + n - kTrailingZeros;
        if (ReadU32(tail) == 0 && ReadU32(tail + 4) == 0)
            packet->AdjustLength(packet->m_length - kTrimmedZeros);
    }
    // A packet without payload makes AppendPayload return false, and so drops the picture just as
    // a failed write does.
    if (wellFormed && !m_discard && !AppendPayload(*packet))
        DropFrame();
    if (!packet->GetMarker())
        return true;
    if (m_currentFrame && m_currentFrame->len > 0 && !m_discard) {
        // The bits held back from the last packet end the picture; the first byte records how many are unused.
        if (m_pendingEndBits)
            Append(&m_pendingByte, 1);
        // A first byte of 0x03 and a last packet with 5 unused bits give 0x05: the upper five bits
        // stay, and the low three now describe the end of the whole picture.
        const auto first = static_cast<std::uint8_t>((m_firstByte & ~7) | m_pendingEndBits);
        WriteAt(0, &first, 1);
    }
    PostProcessFrame(m_currentFrame, *packet);
    return true;
}

} // namespace zebmm::rtp
