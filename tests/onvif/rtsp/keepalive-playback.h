// Plays a stream for several of its server's session time-outs and holds that it never stopped. For the keep-alive
// tests, on their own thread.
#pragma once

#include "onvif/rtsp/rtsp-client.h"
#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace test {

// Four time-outs of 3 s, and more than one round of the server's cleaning after each.
inline constexpr auto kPlayFor = std::chrono::seconds(14);

// Plays for kPlayFor, or for as long as whilePlaying runs.
inline void PlayPastTimeouts(const std::string& url, std::uint32_t flags,
                             const std::function<void()>& whilePlaying = {})
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // Written by the client's handlers and read by the test's thread, so each access holds the
    // mutex.
    struct Playback {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> results;
        std::size_t packets = 0;
        Clock::time_point last;
        bool stopped = false;
    };
    // Shared with the handlers, which capture the pointer by value: a callback that comes after
    // this function has returned still finds its mutex alive.
    const auto playback = std::make_shared<Playback>();
    const auto client = ONVIF::RTSPClient::Make();
    client->Connect(
        zebbase::URL::Parse(url), flags, ONVIF::mtVideo, 0xFFFFFFFF,
        [playback](const std::shared_ptr<ONVIF::RTSPClient>&, std::uint32_t result, std::uint32_t type) {
            const std::scoped_lock lock(playback->mutex);
            playback->results.emplace_back(result, type);
            playback->changed.notify_all();
        },
        [playback](const std::shared_ptr<ONVIF::RTSPClient>&, const ONVIF::RtpPacketCbArg& arg) {
            const std::scoped_lock lock(playback->mutex);
            if (arg.result == ONVIF::RtpPacketCbArg::Rtp) {
                ++playback->packets;
                // The time of the latest RTP packet, against which the check at the end measures
                // the silence.
                playback->last = Clock::now();
            }
        });
    {
        std::unique_lock lock(playback->mutex);
        // The predicate is tested before the first wait, so a result that arrives before this line
        // isn't missed.
        ASSERT_TRUE(playback->changed.wait_for(lock, 20s, [&] { return !playback->results.empty(); })) << url;
        ASSERT_EQ(playback->results.front(),
                  std::make_pair(std::uint32_t{ONVIF::rrPlaying}, std::uint32_t{ONVIF::rtOk}))
            << url;
    }
    // Runs with the mutex released, since the handlers need it to count packets meanwhile.
    if (whilePlaying)
        whilePlaying();
    else
        std::this_thread::sleep_for(kPlayFor);
    {
        const std::scoped_lock lock(playback->mutex);
        // The result that said "playing" must still be the single one; a second means that the
        // session ended. Calling back() is valid because the wait above has already required a
        // result.
        EXPECT_EQ(playback->results.size(), 1u) << url << ": the session ended with " << playback->results.back().first
                                                << " " << playback->results.back().second;
        EXPECT_GT(playback->packets, 50u) << url;
        // A total alone would also pass for a stream that died halfway, so the last packet must be
        // less than a second old. Holding the lock keeps it from moving during the comparison.
        EXPECT_LT(Clock::now() - playback->last, 1s) << url << ": the media stopped";
    }
    // The lock of the checks is released by now, as the completion takes the same mutex.
    client->Stop([playback](const std::shared_ptr<ONVIF::RTSPClient>&) {
        const std::scoped_lock lock(playback->mutex);
        playback->stopped = true;
        playback->changed.notify_all();
    });
    std::unique_lock lock(playback->mutex);
    EXPECT_TRUE(playback->changed.wait_for(lock, 10s, [&] { return playback->stopped; })) << url;
}

} // namespace test
