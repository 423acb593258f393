// The keep-alive against a server of our own making that forgets a session 3 s after the last request on it.
#include "keepalive-playback.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

class KeepAliveTest : public test::RuntimeTest {};

// Plays the server's "/stream" over UDP, interleaved and through the tunnel, one after the other.
void PlayEachTransportPastTimeouts(test::Process& server, const std::function<void()>& whilePlaying = {})
{
    const auto port = server.ReadLine().value_or("");
    ASSERT_FALSE(port.empty()) << server.Errors();
    const struct {
        const char* what;
        const char* scheme;
        std::uint32_t flags;
    } cases[] = {{"UDP", "rtsp", 0}, {"interleaved", "rtsp", RTSPClient::Interleaved}, {"tunnel", "http", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::PlayPastTimeouts(std::string(c.scheme) + "://127.0.0.1:" + port + "/stream", c.flags, whilePlaying);
    }
}

TEST_F(KeepAliveTest, KeepsTheSessionPastSeveralTimeoutsOverUdpInterleavedAndTheTunnel)
{
    test::Process server(test::Python + " tests/onvif/rtsp/keepalive-server.py");
    PlayEachTransportPastTimeouts(server);
}

// Cameras that know no keep-alive request answer it with an error and keep the session all the same.
TEST_F(KeepAliveTest, PlaysOnWhenTheServerAnswersItsKeepAlivesWithErrors)
{
    test::Process server(test::Python + " tests/onvif/rtsp/keepalive-server.py --answer 405,451,454");
    // The three refusals, and one keep-alive more, which only a session that took them in its stride sends.
    const std::vector<std::string> expected = {"SET_PARAMETER 405", "SET_PARAMETER 451", "SET_PARAMETER 454",
                                               "SET_PARAMETER 405"};
    const auto countKeepAlives = [&] {
        const std::string_view prefix = "keep-alive ";
        std::vector<std::string> answered;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answered.size() < expected.size() && std::chrono::steady_clock::now() < end) {
            const auto line = server.ReadLine(); // a tick every second at the latest
            if (!line)
                break;
            if (line->starts_with(prefix))
                answered.push_back(line->substr(prefix.size()));
        }
        EXPECT_EQ(answered, expected);
    };
    PlayEachTransportPastTimeouts(server, countKeepAlives);
}

} // namespace
} // namespace ONVIF
