// The keep-alive against a server of our own making that forgets a session 3 s after the last request on it.
#include "keepalive-playback.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

class KeepAliveTest : public test::RuntimeTest {};

TEST_F(KeepAliveTest, KeepsTheSessionPastSeveralTimeoutsOverUdpInterleavedAndTheTunnel)
{
    test::Process server(test::Python + " tests/onvif/rtsp/keepalive-server.py");
    const auto port = server.ReadLine().value_or("");
    ASSERT_FALSE(port.empty()) << server.Errors();
    const struct {
        const char* what;
        const char* scheme;
        std::uint32_t flags;
    } cases[] = {{"UDP", "rtsp", 0}, {"interleaved", "rtsp", RTSPClient::Interleaved}, {"tunnel", "http", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::PlayPastTimeouts(std::string(c.scheme) + "://127.0.0.1:" + port + "/stream", c.flags);
    }
}

} // namespace
} // namespace ONVIF
