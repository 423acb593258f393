/*
 * Fills frames with packet bytes as they are, leaving loss and verdict handling to BeginPacket.
 * The plain copy finishes its frame with each packet, the concatenating one at the marker bit, and
 * the uncompressed audio differs from the plain copy only in how a frame starts.
 */
#include "zebmm/rtp/deencapsulator-copy.h"

namespace zebmm::rtp {

bool DeencapsulatorCopyPacket::AppendPacket(const RtpPacket& packet)
{
    if (m_wholePacket)
        return Append(packet.m_data, packet.m_length);
    return Append(packet.Media(), packet.MediaLength());
}

bool DeencapsulatorCopyPacket::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    if (BeginPacket(*packet, verdict))
        AppendPacket(*packet);
    // Runs for a malformed packet as well: BeginPacket has emptied the frame by then, so a frame
    // of length 0 with disc set is queued in its place.
    PostProcessFrame(m_currentFrame, *packet);
    return true;
}

void DeencapsulatorCopyPacket::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, m_frameType, verdict);
}

bool DeencapsulatorConcatPacket::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    BeginPacket(*packet, verdict);
    // Lowest byte first: a packet of 300 bytes (0x12C) is preceded by 2C 01 00 00. After a
    // malformed packet Append refuses the length, and the packet is left out with it.
    const auto n = static_cast<std::uint32_t>(packet->m_length);
    const std::uint8_t length[] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    if (Append(length, sizeof length))
        AppendPacket(*packet);
    if (packet->GetMarker())
        PostProcessFrame(m_currentFrame, *packet);
    return true;
}

DeencapsulatorUncompressedAudio::DeencapsulatorUncompressedAudio(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorCopyPacket(mstUncompressedAudio, frameFactory)
{}

void DeencapsulatorUncompressedAudio::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    DeencapsulatorCopyPacket::StartFrame(packet, verdict);
    const std::uint8_t header[] = {
        static_cast<std::uint8_t>(m_sampleRate >> 24),
        static_cast<std::uint8_t>(m_sampleRate >> 16),
        static_cast<std::uint8_t>(m_sampleRate >> 8),
        static_cast<std::uint8_t>(m_sampleRate),
        static_cast<std::uint8_t>(m_sampleBytes),
        static_cast<std::uint8_t>(m_channels),
        0x40,
        0x00,
    };
    // Written here and not in ProcessRtpPacket, so that a frame BeginPacket starts again after a
    // gap gets its header too. The bytes are 00 00 3E 80 02 01 40 00.
    Append(header, sizeof header);
}

} // namespace zebmm::rtp
