// The two RTCP packets of the streaming client (RFC 3550 6.4): the sender report it reads, to map a stream's RTP time
// to the sender's wall clock, and the receiver report it sends. Plain functions and values, on any thread.
#pragma once

#include "zebbase/time/time.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ONVIF {

// The latest sender report of one payload type, as the owner of a session gets it with a packet.
struct SenderReportTiming {
    zebbase::Time time;
    std::uint32_t rtpTimestamp = 0;
};

namespace RTCP {

struct SenderReport {
    static constexpr std::uint8_t PacketType = 200;

    zebbase::Time time;
    std::uint32_t rtpTimestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t octetCount = 0;

    // Reads the first packet of a compound packet. False when it is no sender report, or one that carries no wall
    // clock time (an NTP timestamp of 0).
    static bool Parse(SenderReport& report, const std::uint8_t* data, std::uint64_t size);
};

struct ReceiverReport {
    static constexpr std::uint8_t PacketType = 201;
    static constexpr std::size_t BlockSize = 24;

    std::uint32_t ssrc = 0;
    std::vector<std::array<std::uint8_t, BlockSize>> blocks; // never filled: the report carries no reception blocks

    std::size_t Size() const { return 8 + BlockSize * blocks.size(); }
    // Writes Size() bytes.
    void Serialize(std::uint8_t* out) const;
};

} // namespace RTCP
} // namespace ONVIF
