#include "onvif/rtsp/rtcp.h"

#include "zebmm/parser/frame-based-metadata-decoding.h"
#include "zebmm/rtp/big-endian.h"

#include <cmath>
#include <cstring>

namespace ONVIF::RTCP {

// RFC 3550 6.4.1: V P RC, PT, length, SSRC of sender, NTP timestamp (seconds, fraction), RTP timestamp, sender's
// packet count, sender's octet count; 28 bytes before the report blocks.
bool SenderReport::Parse(SenderReport& report, const std::uint8_t* data, std::uint64_t size)
{
    using zebmm::rtp::ReadU32;
    if (size < 28 || data[1] != PacketType)
        return false;
    const auto seconds = ReadU32(data + 8), fraction = ReadU32(data + 12);
    if (seconds == 0 && fraction == 0)
        return false;
    report.ssrc = ReadU32(data + 4);
    report.rtpTimestamp = ReadU32(data + 16);
    report.packetCount = ReadU32(data + 20);
    report.octetCount = ReadU32(data + 24);
    report.time = zebmm::TimeFromNtpSeconds(seconds + fraction * std::ldexp(1.0, -32), 0);
    return true;
}

// RFC 3550 6.4.2: V=2 P RC, PT=201, length in 32-bit words minus one, SSRC of packet sender, report blocks.
void ReceiverReport::Serialize(std::uint8_t* out) const
{
    const auto words = Size() / 4 - 1;
    out[0] = static_cast<std::uint8_t>(0x80 | (blocks.size() & 31));
    out[1] = PacketType;
    out[2] = static_cast<std::uint8_t>(words >> 8);
    out[3] = static_cast<std::uint8_t>(words);
    const auto ssrcBytes = zebmm::rtp::U32Bytes(ssrc);
    std::memcpy(out + 4, ssrcBytes.data(), 4);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        std::memcpy(out + 8 + BlockSize * i, blocks[i].data(), BlockSize);
}

} // namespace ONVIF::RTCP
