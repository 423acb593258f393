/*
 * Keeps a running sum over the stream and judges it whenever a stamping packet arrives. Video
 * packets only feed the sum and leave m_state alone; ProcessStamping adds its own packet,
 * compares, and then replaces the sum with the transmitted one. A stretch that fails therefore
 * does not spoil the verdict on the next.
 */
#include "zebmm/watermark/watermark-calculator-legacy.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/rtp/big-endian.h"
#include "zebmm/watermark/stamping-entry-reader.h"

#include <vector>

namespace zebmm::rtp {
namespace {

// MPEG-2 video and transport streams (RFC 2250) begin their payload with a 4-byte header that the slice skips.
bool HasMpegHeader(const RtpPacket& packet)
{
    const auto type = packet.GetPayloadType();
    return packet.IsValid() && (type == 32 || type == 33);
}

} // namespace

Watermark WatermarkCalculatorLegacy::Process(RtpPacket* packet, const zebbase::Time&, PacketKind kind)
{
    if (!packet)
        return m_state;
    if (kind == PacketKind::Stamping)
        return ProcessStamping(*packet);
    ProcessVideo(*packet);
    return m_state;
}

Watermark WatermarkCalculatorLegacy::ProcessStamping(const RtpPacket& packet)
{
    // The sum covers the payload with its checksum fields zeroed; the packet itself is only read.
    std::vector<std::uint8_t> payload(packet.m_payload, packet.m_payload + packet.m_payloadLength);
    // Stays 0 if no entry carries a checksum; the sum is then compared with 0 and the next stretch
    // starts from 0. With several such entries the last one counts.
    std::uint32_t transmitted = 0;
    StampingEntryReader reader(payload.data(), payload.size());
    for (StampingEntry entry; reader.Next(entry);) {
        if (entry.tag != tagLegacyChecksum)
            continue;
        m_missedStampingPackets = 0;
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Reading checksum from entry with tag 0x100");
        // Read before the loop below clears the same four bytes in the buffer the reader walks.
        transmitted = entry.Checksum();
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Nulling checksum in rtp packet payload");
        for (std::size_t i = 0; i < 4; ++i)
            payload[entry.offset + 8 + i] = 0;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding stamping rtp packet payload to checksum");
    // Added before the comparison, because the transmitted sum covers this packet as well.
    Calculate(payload.data(), payload.size());

    if (!m_initialized) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Not yet fully initialized, waiting for next stamping rtp packet");
        m_state = Watermark::NotSet;
        // The sum so far may have begun in the middle of a stretch, so the first stamping packet
        // is not judged.
        m_initialized = true;
    } else if (m_checksum == 0) {
        // Tested before equality, so that a zero sum meeting a transmitted zero does not count as
        // valid.
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Checksum is zero, watermark is not set");
        m_state = Watermark::NotSet;
    } else if (m_checksum == transmitted) {
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Checksum over rtp packet payloads matches transmitted checksum, watermark is valid");
        m_state = Watermark::Valid;
    } else {
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Checksum over rtp packet payloads does not match transmitted checksum, watermark is not "
                        "valid");
        m_state = Watermark::NotValid;
    }
    m_checksum = transmitted; // the next stretch continues from the camera's value
    return m_state;
}

void WatermarkCalculatorLegacy::ProcessVideo(const RtpPacket& packet)
{
    const std::size_t skip = HasMpegHeader(packet) ? 4 : 0;
    // A short packet is left out whole rather than summed in part. With the 4-byte header the
    // least length is 36, so 35 bytes add nothing.
    if (packet.m_payloadLength < skip + kSliceLength) {
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Ignoring too small video rtp packet with payload length " << packet.m_payloadLength);
        return;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding first 32 bytes of video rtp packet payload to checksum");
    Calculate(packet.m_payload + skip, kSliceLength);
}

void WatermarkCalculatorLegacy::Calculate(const std::uint8_t* data, std::size_t length)
{
    ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding " << length << " bytes to checksum");
    // Written as a sum because length - 4 would wrap for lengths below 4. Ten bytes give the words
    // at 0 and 4. The checksum itself wraps modulo 2^32: 0xFFFFFFFF plus 2 is 1.
    for (std::size_t at = 0; at + 4 <= length; at += 4)
        m_checksum += ReadU32(data + at);
}

} // namespace zebmm::rtp
