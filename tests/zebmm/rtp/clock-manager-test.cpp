/*
 * Runs the RTP clock manager on packets built byte by byte and checks the time and state it gives
 * for them. Times can come from a replay header extension, from sender reports passed to
 * SetExternalReference, or from the local clock, and the tests cover each source and changes
 * between them. Packet and WithReplay build the input, and Process hands it over. A clock rate has
 * to be set before a packet or a report has any effect.
 */
#include "zebmm/parser/frame-based-metadata-decoding.h"
#include "zebmm/rtp/clock-manager.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = ClockManager::State;

void PutU32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Version 2 with the CSRC count in the low four bits, payload type 96 and sequence number 1, then
// timestamp and SSRC: 12 bytes, plus 4 for each CSRC. csrcs has to stay at 15 or less to fit its
// field.
Bytes Packet(std::uint32_t timestamp, int csrcs = 0)
{
    Bytes packet = {static_cast<std::uint8_t>(0x80 | csrcs), 96, 0, 1};
    PutU32(packet, timestamp);
    PutU32(packet, 0x11223344);
    for (int i = 0; i < csrcs; ++i)
        PutU32(packet, 0);
    packet.insert(packet.end(), {1, 2, 3});
    return packet;
}

// A packet with the replay extension: its profile, its length in words, and the NTP time in its first two words.
Bytes WithReplay(std::uint32_t timestamp, std::uint16_t words, std::uint32_t seconds, int csrcs = 0,
                 std::size_t wordsPresent = 3)
{
    auto packet = Packet(timestamp, csrcs);
    // Cuts off the three payload bytes, since the extension has to follow the header and CSRCs
    // directly.
    packet.resize(12 + 4 * csrcs);
    packet[0] |= 0x10;
    packet.insert(packet.end(), {0xAB, 0xAC, static_cast<std::uint8_t>(words >> 8), static_cast<std::uint8_t>(words)});
    PutU32(packet, seconds);
    // The fraction counts in units of 2^-32 s, so 0x40000000 is a quarter of a second, matching
    // the .25 in the expected time.
    PutU32(packet, 0x40000000);
    // words is what the extension header claims and wordsPresent what the packet holds, which lets
    // a test make them disagree. The two time words are in already, so wordsPresent must be 2 or
    // more.
    packet.resize(packet.size() + 4 * (wordsPresent - 2), 0);
    return packet;
}

zebbase::Time Process(ClockManager& clock, const Bytes& packet)
{
    return clock.ProcessPacket(packet.data(), packet.size());
}

TEST(ClockManager, TakesTheReplayExtensionOnlyWhenItIsWhole)
{
    const auto exact = TimeFromNtpSeconds(3'900'000'000.25, 0);
    const struct {
        const char* what;
        Bytes packet;
        bool taken;
    } cases[] = {
        {"three words", WithReplay(1000, 3, 3'900'000'000u), true},
        {"after two CSRCs", WithReplay(1000, 3, 3'900'000'000u, 2), true},
        {"two words", WithReplay(1000, 2, 3'900'000'000u, 0, 2), false},
        {"more words than the packet", WithReplay(1000, 4, 3'900'000'000u), false},
        {"other profile",
         [] {
             auto p = WithReplay(1000, 3, 3'900'000'000u);
             p[12] = 0xBE;
             return p;
         }(),
         false},
    };
    for (const auto& c : cases) {
        ClockManager clock;
        // The rate is per millisecond: with 90, a timestamp step of 90'000 is one second.
        clock.SetClockRate(90);
        const auto time = Process(clock, c.packet);
        EXPECT_EQ(clock.GetState(), c.taken ? State::HeaderExtension : State::Free) << c.what;
        if (c.taken) {
            EXPECT_EQ(time.ticks, exact.ticks) << c.what;
        }
    }
}

TEST(ClockManager, KeepsTheExtensionOverSenderReportsAndMapsPacketsWithoutOne)
{
    ClockManager clock;
    clock.SetClockRate(90);
    const auto first = Process(clock, WithReplay(90'000, 3, 3'900'000'000u));
    clock.SetExternalReference(TimeFromNtpSeconds(100, 0), 0);
    EXPECT_EQ(clock.GetState(), State::HeaderExtension);
    EXPECT_EQ(Process(clock, Packet(180'000)).ticks, first.ticks + zebbase::Time::TicksPerSecond);
}

TEST(ClockManager, GivesDeviceTimeOnlyAfterASenderReport)
{
    ClockManager clock(true);
    clock.SetClockRate(8);
    EXPECT_TRUE(Process(clock, Packet(5000)).IsUndefined());
    EXPECT_EQ(clock.GetState(), State::Unset);

    const auto report = TimeFromNtpSeconds(3'900'000'000.0, 0);
    clock.SetExternalReference(report, 8000);
    EXPECT_EQ(Process(clock, Packet(8000)).ticks, report.ticks);
    EXPECT_EQ(Process(clock, Packet(16000)).ticks, report.ticks + zebbase::Time::TicksPerSecond);
}

TEST(ClockManager, SwitchesFromTheLocalClockToSenderReportsWithoutAJump)
{
    ClockManager clock;
    clock.SetClockRate(90);
    const auto local = Process(clock, Packet(900'000));
    ASSERT_FALSE(local.IsUndefined());
    EXPECT_EQ(clock.GetState(), State::Free);

    // The sender's clock is hours away from ours; the first report lands where the local mapping already was.
    clock.SetExternalReference(TimeFromNtpSeconds(3'000'000'000.0, 0), 990'000);
    EXPECT_EQ(clock.GetState(), State::External);
    EXPECT_EQ(Process(clock, Packet(990'000)).ticks, local.ticks + zebbase::Time::TicksPerSecond);
    // From then on it follows the sender: a report one second on but 2 s of RTP time later moves the mapping back.
    clock.SetExternalReference(TimeFromNtpSeconds(3'000'000'001.0, 0), 1'170'000);
    // Without the second report this packet would lie 270'000 units, or 3 s, after the local one.
    // The sender's clock moved on by 1 s since the first report, which stood at 1 s, so the result
    // is 2 s.
    EXPECT_EQ(Process(clock, Packet(1'170'000)).ticks, local.ticks + 2 * zebbase::Time::TicksPerSecond);
}

TEST(ClockManager, RunsThroughThreeTimestampWrapsWithAndWithoutSenderReports)
{
    for (const bool reports : {false, true}) {
        ClockManager clock(reports);
        clock.SetClockRate(90);
        constexpr std::uint64_t step = 1u << 30; // a quarter of the 32-bit range
        const auto startNtp = 3'900'000'000.0;
        if (reports)
            clock.SetExternalReference(TimeFromNtpSeconds(startNtp, 0), 0);
        const auto start = Process(clock, Packet(0));
        ASSERT_FALSE(start.IsUndefined());
        for (std::uint64_t i = 1; i <= 13; ++i) {
            // The cast wraps the timestamp while seconds goes on from the 64-bit product: step 4
            // sends 0 again but stands for about 47'722 s. Step 13 is 3.25 ranges, past three
            // wraps.
            const auto timestamp = static_cast<std::uint32_t>(i * step);
            const auto seconds = static_cast<double>(i * step) / 90'000;
            if (reports && i % 3 == 0)
                clock.SetExternalReference(TimeFromNtpSeconds(startNtp + seconds, 0), timestamp);
            const auto time = Process(clock, Packet(timestamp));
            // 18 ticks are 0.2 ms, the step to which TimeFromNtpSeconds rounds.
            EXPECT_NEAR(static_cast<double>(time.ticks - start.ticks), seconds * 90'000, 18.0) << reports << " " << i;
        }
    }
}

TEST(ClockManager, IgnoresShortPacketsAndAZeroClockRate)
{
    ClockManager clock;
    // The timestamp ends with the eighth byte of a packet, so seven bytes can't hold it.
    const Bytes seven(7, 0x80);
    EXPECT_TRUE(clock.ProcessPacket(seven.data(), seven.size()).IsUndefined());
    EXPECT_TRUE(Process(clock, Packet(0)).IsUndefined());
    clock.SetExternalReference(TimeFromNtpSeconds(100, 0), 0);
    EXPECT_EQ(clock.GetState(), State::Unset);

    clock.SetClockRate(90);
    EXPECT_FALSE(Process(clock, Packet(0)).IsUndefined());
    EXPECT_TRUE(clock.ProcessPacket(seven.data(), seven.size()).IsUndefined());
    EXPECT_EQ(clock.GetState(), State::Free);
}

} // namespace
} // namespace zebmm::rtp
