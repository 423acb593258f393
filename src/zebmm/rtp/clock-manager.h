// Maps the RTP timestamps of one stream to zebbase::Time with the best source it has: the absolute time of the replay
// header extension (profile 0xABAC) when a packet carries it, else the latest RTCP sender report, else, unless it is
// set to use device time only, the local clock at the first packet. Not synchronised: its owner calls it under its
// own mutex.
#pragma once

#include "zebbase/time/time.h"
#include "zebmm/rtp/clock-reference.h"

#include <cstdint>

namespace zebmm::rtp {

class ClockManager {
public:
    enum class State : std::uint32_t { Unset = 0, Free = 1, External = 2, HeaderExtension = 3 };
    static constexpr std::uint16_t ReplayExtensionProfile = 0xABAC;

    explicit ClockManager(bool deviceTimeOnly = false) : m_deviceTimeOnly(deviceTimeOnly) {}

    // Units a millisecond of the stream's clock; set before each packet. With 0 no packet is mapped.
    void SetClockRate(std::uint32_t unitsPerMs) { m_clockRate = unitsPerMs; }

    // The time of one RTP packet, or the undefined time.
    zebbase::Time ProcessPacket(const unsigned char* packet, std::uint64_t size);
    // One sender report: its wall-clock time and its RTP timestamp.
    void SetExternalReference(const zebbase::Time& time, std::int64_t rtpTimestamp);

    State GetState() const { return m_state; }

private:
    void Switch(State to);

    ClockReference m_reference;
    std::uint32_t m_clockRate = 0;
    State m_state = State::Unset;
    zebbase::Time m_offset;
    const bool m_deviceTimeOnly;
};

const char* StateName(ClockManager::State state);

} // namespace zebmm::rtp
