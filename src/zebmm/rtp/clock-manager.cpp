/*
 * Turns the timestamp of an RTP packet into a time through one ClockReference, which each time
 * source anchors anew. ProcessPacket looks first for a replay time in the packet and otherwise
 * converts from the last anchor; SetExternalReference moves that anchor at a sender report. Once a
 * replay time was seen, sender reports are ignored for good.
 */
#include "zebmm/rtp/clock-manager.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/parser/frame-based-metadata-decoding.h"
#include "zebmm/rtp/big-endian.h"

#include <cmath>

namespace zebmm::rtp {
namespace {

constexpr std::uint64_t FixedHeaderSize = 12;

// The 64-bit NTP time of the replay extension, whose header (profile and length in words) follows the CSRCs
// (RFC 3550 5.3.1); it needs at least three words.
bool ReadReplayTime(const unsigned char* packet, std::uint64_t size, zebbase::Time& time)
{
    if (!(packet[0] & 0x10))
        return false;
    // The low four bits count the 4-byte CSRCs: with two of them the extension starts at 12 + 8 =
    // 20.
    const std::uint64_t base = FixedHeaderSize + 4 * (packet[0] & 0x0F);
    if (size < base + 4 || ReadU16(packet + base) != ClockManager::ReplayExtensionProfile)
        return false;
    const std::uint64_t words = ReadU16(packet + base + 2);
    if (words < 3 || size < base + 4 + 4 * words)
        return false;
    const auto seconds = ReadU32(packet + base + 4), fraction = ReadU32(packet + base + 8);
    // The fraction counts units of 2^-32 s, so 0x80000000 adds 0.5 s.
    time = TimeFromNtpSeconds(seconds + fraction * std::ldexp(1.0, -32), 0);
    return true;
}

} // namespace

const char* StateName(ClockManager::State state)
{
    switch (state) {
    case ClockManager::State::Unset:
        return "Unset";
    case ClockManager::State::Free:
        return "Free";
    case ClockManager::State::External:
        return "External";
    case ClockManager::State::HeaderExtension:
        return "HeaderExtension";
    }
    return "";
}

void ClockManager::Switch(State to)
{
    ZEBBASE_LOG(1, "Switched state from " << StateName(m_state) << " to " << StateName(to));
    m_state = to;
}

zebbase::Time ClockManager::ProcessPacket(const unsigned char* packet, std::uint64_t size)
{
    if (size < 8)
        return {};
    const std::uint32_t timestamp = ReadU32(packet + 4);
    zebbase::Time replay;
    // Comes before the clock rate check, since a replay time needs no conversion. Its anchor also
    // serves later packets without the extension.
    if (size >= FixedHeaderSize && ReadReplayTime(packet, size, replay)) {
        m_state = State::HeaderExtension;
        m_reference = {replay, timestamp, 1.0};
        return replay;
    }
    if (m_clockRate == 0)
        return {};
    if (m_state == State::Unset) {
        if (m_deviceTimeOnly)
            return {};
        m_reference = {zebbase::Time::Now(), timestamp, 1.0};
        Switch(State::Free);
    }
    return m_reference.ToTime(timestamp, m_clockRate);
}

void ClockManager::SetExternalReference(const zebbase::Time& time, std::int64_t rtpTimestamp)
{
    if (m_state == State::HeaderExtension || m_clockRate == 0)
        return;
    const auto timestamp = static_cast<std::uint32_t>(rtpTimestamp);
    if (m_state != State::External) {
        // The first report fixes the offset between the times given so far and the sender's clock,
        // so the switch causes no jump. If the timestamp maps to 100 s and the report says 5000 s,
        // the offset is -4900 s, and later reports keep it.
        m_offset = m_deviceTimeOnly ? zebbase::Time(0, 0) : m_reference.ToTime(timestamp, m_clockRate) - time;
        Switch(State::External);
    }
    m_reference = {time + m_offset, timestamp, 1.0};
}

} // namespace zebmm::rtp
