/*
 * Rebuilds audio frames and MPEG-4 video frames from RTP payloads. In both classes
 * ProcessRtpPacket calls BeginPacket, adds the payload to the current frame and, at the marker
 * bit, calls PostProcessFrame. The audio side strips the AU headers and counts the bytes of a unit
 * split over packets, dropping the frame when the sizes disagree. The video side keeps the payload
 * as it is and searches it for the coding type, which sets the frame's type and priority.
 */
#include "zebmm/rtp/deencapsulator-aac.h"

#include "zebbase/io/bit-reader.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/rtp/big-endian.h"

#include <vector>

namespace zebmm::rtp {
namespace {

constexpr std::uint32_t kAuSizeBits = 13;
constexpr std::uint32_t kAuIndexBits = 3;
constexpr std::uint32_t kAuHeaderBits = kAuSizeBits + kAuIndexBits;
constexpr std::uint8_t kVopStartCode[] = {0x00, 0x00, 0x01, 0xB6};
constexpr std::uint8_t kIntraBelow = 64; // vop_coding_type 00

} // namespace

DeencapsulatorAAC::DeencapsulatorAAC(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(mstAudioMPEG4, frameFactory)
{}

bool DeencapsulatorAAC::IsFrameStart(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    if (packet.MediaLength() < 4)
        return false;
    // Bytes 0 and 1 hold the length of the headers, bytes 2 and 3 the first AU header, whose low
    // three bits are its index.
    return ReadU16(p) >= kAuHeaderBits && (p[3] & 7) == 0;
}

void DeencapsulatorAAC::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftAudio, verdict);
    m_fragmentSize = m_fragmentReceived = 0;
}

// The result is false in every case, so that callers can drop the frame and report failure in one
// expression.
bool DeencapsulatorAAC::Stop()
{
    DropFrame();
    m_fragmentSize = m_fragmentReceived = 0;
    return false;
}

// RFC 3640 3.2.1: AU-headers-length in bits, the AU headers padded to whole bytes, then the access units.
bool DeencapsulatorAAC::AppendUnits(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    const auto length = packet.MediaLength();
    const std::uint64_t bits = ReadU16(p);
    const std::uint64_t headerBytes = (bits + 7) / 8;
    // ProcessRtpPacket has turned away payloads of under two bytes, so the subtraction can't wrap.
    if (headerBytes > length - 2) {
        ZEBBASE_LOG(2, "Error reading header with length "
                           << bits + 16 << " bits which is longer than total packet length " << length);
        return Stop();
    }
    std::vector<std::uint64_t> sizes;
    std::uint64_t sum = 0;
    zebbase::io::BitReader reader(zebbase::io::RawInMemoryStream::CreateReader(p + 2, headerBytes));
    // The two checks keep the unsigned count from wrapping. With 40 bits, two headers are read and
    // the 8 left over fail the first check; with 30, the 14 left hold a size but no index.
    for (std::uint64_t left = bits; left > 0; left -= kAuHeaderBits) {
        if (left < kAuSizeBits) {
            ZEBBASE_LOG(2, "Error trying to read au_size from header ");
            return Stop();
        }
        if (left < kAuHeaderBits) {
            ZEBBASE_LOG(2, "Error trying to read au_idx from header ");
            return Stop();
        }
        const std::uint64_t size = reader.ReadBits(kAuSizeBits);
        reader.ReadBits(kAuIndexBits);
        sizes.push_back(size);
        sum += size;
    }
    const auto* units = p + 2 + headerBytes;
    const auto available = length - 2 - headerBytes;
    // A unit of 3000 bytes in packets of 1400, 1400 and 200 takes this path three times: the first
    // packet sets m_fragmentSize, and the others must repeat the size 3000 and fit in what is
    // left, 1600 and then 200.
    if (m_fragmentSize != 0 || (sizes.size() == 1 && sum > available)) {
        // A fragment of one unit: its AU-size is that of the whole unit.
        if (sizes.size() != 1 || (m_fragmentSize != 0 && sizes[0] != m_fragmentSize) ||
            available > sizes[0] - m_fragmentReceived) {
            ZEBBASE_LOG(2, "Malformed AAC fragment");
            return Stop();
        }
        m_fragmentSize = sizes[0];
        m_fragmentReceived += available;
        return Append(units, available) || Stop();
    }
    if (available < sum) {
        ZEBBASE_LOG(2, "Malformed AAC header, sum of AUS: " << sum << " remaining length " << available);
        return Stop();
    }
    return Append(units, sum) || Stop();
}

bool DeencapsulatorAAC::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    if (packet->MediaLength() < 2) {
        ZEBBASE_LOG(2, "Received malformed packet with payload length " << packet->MediaLength());
        Stop();
        return false;
    }
    const bool wellFormed = BeginPacket(*packet, verdict);
    bool ok = wellFormed && !m_discard && AppendUnits(*packet);
    if (packet->GetMarker()) {
        // The marker closes the frame, so a unit still short of its size has to be dropped here.
        if (m_fragmentSize != 0 && m_fragmentReceived != m_fragmentSize) {
            ZEBBASE_LOG(2, "Incomplete AAC fragment of " << m_fragmentReceived << " of " << m_fragmentSize << " bytes");
            ok = Stop();
        }
        m_fragmentSize = m_fragmentReceived = 0;
        PostProcessFrame(m_currentFrame, *packet);
    }
    return ok;
}

DeencapsulatorMpeg4::DeencapsulatorMpeg4(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(mstMPEG4, frameFactory)
{}

bool DeencapsulatorMpeg4::IsFrameStart(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    return packet.MediaLength() >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

void DeencapsulatorMpeg4::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    // Counts as predicted until FindVop meets a coding type.
    NewFrame(m_currentFrame, packet, eftP, verdict);
    if (m_currentFrame)
        m_currentFrame->prio = 2;
    m_vopSeen = false;
    m_matched = 0;
}

void DeencapsulatorMpeg4::SetType(std::uint8_t codingByte)
{
    m_vopSeen = true;
    // Below 64 the top two bits are 00: 0x10 gives eftI, while 0x50 and 0x90, P and B codings,
    // both give eftP.
    const bool intra = codingByte < kIntraBelow;
    m_currentFrame->type = intra ? eftI : eftP;
    m_currentFrame->prio = intra ? 3 : 2;
}

// ISO/IEC 14496-2 6.2.5: vop_start_code, then vop_coding_type in the top two bits. The code may span packets.
void DeencapsulatorMpeg4::FindVop(const std::uint8_t* data, std::uint64_t length)
{
    for (std::uint64_t i = 0; i < length && !m_vopSeen; ++i) {
        // Tested before matching, so the coding byte is found even when the start code ended the
        // previous packet.
        if (m_matched == sizeof kVopStartCode) {
            SetType(data[i]);
            return;
        }
        // After a mismatch a zero may still belong to the code: in 00 00 00 01 B6 the third zero
        // keeps the count at 2, and 01 and B6 complete it.
        if (data[i] == kVopStartCode[m_matched])
            ++m_matched;
        else
            m_matched = data[i] != 0 ? 0 : (m_matched == 2 ? 2 : 1);
    }
}

bool DeencapsulatorMpeg4::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    const bool wellFormed = BeginPacket(*packet, verdict);
    if (wellFormed && !m_discard && m_currentFrame) {
        if (!m_vopSeen)
            FindVop(packet->Media(), packet->MediaLength());
        Append(packet->Media(), packet->MediaLength());
    }
    if (packet->GetMarker())
        PostProcessFrame(m_currentFrame, *packet);
    return true;
}

} // namespace zebmm::rtp
