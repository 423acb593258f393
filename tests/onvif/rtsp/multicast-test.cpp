// Runs in a network namespace of its own; the camera runs in another, joined by a veth pair.
#include "keepalive-playback.h"
#include "onvif/device/device-registry.h"
#include "onvif/rtsp/rtsp-client.h"
#include "onvif/rtsp/sdp-parser.h"
#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;

class MulticastTest : public test::RuntimeTest {};

// Plays the multicast mount, then compares the SETUP answers that the client stored with what
// arrived: packets of both sections, multicast delivery and a port other than 0.
TEST_F(MulticastTest, ReceivesTheSharedGroupOnThePortsOfTheSetupAnswers)
{
    test::Process camera("tests/onvif/rtsp/multicast-camera.sh");
    // The first line that the script prints is the port; without one, the value stays empty and
    // the test ends with the script's error output.
    const auto port = camera.ReadLine().value_or("");
    ASSERT_FALSE(port.empty()) << camera.Errors();

    // Held by the handlers: the stop completion runs again for each connection that ends, and a datagram may still be
    // in its handler, after the test has stopped waiting.
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> results;
        std::map<std::uint8_t, int> packets;
        bool stopped = false;
    };
    const auto seen = std::make_shared<Seen>();
    const auto client = RTSPClient::Make();
    // No flags, so without interleaving, and two media types: each of them has to deliver packets
    // below.
    client->Connect(
        zebbase::URL::Parse("rtsp://10.10.0.2:" + port + "/main/multicast"), 0, mtVideo | mtAudio, 0xFFFFFFFF,
        [seen](const std::shared_ptr<RTSPClient>&, std::uint32_t result, std::uint32_t type) {
            const std::scoped_lock lock(seen->mutex);
            seen->results.emplace_back(result, type);
            seen->changed.notify_all();
        },
        [seen](const std::shared_ptr<RTSPClient>&, const RtpPacketCbArg& arg) {
            const std::scoped_lock lock(seen->mutex);
            // The second byte of an RTP header holds the marker bit above seven bits of payload
            // type. The mask drops the marker, so 0xE0 and 0x60 both count as type 96.
            if (arg.result == RtpPacketCbArg::Rtp)
                ++seen->packets[arg.data[1] & 0x7F];
            seen->changed.notify_all();
        });
    {
        std::unique_lock lock(seen->mutex);
        // Type 96 is the dynamic number of the video and 0 is PCMU audio. Indexing the map adds a
        // zero entry for a type not seen yet, which is fine under the lock.
        EXPECT_TRUE(seen->changed.wait_for(lock, 20s, [&] { return seen->packets[96] > 50 && seen->packets[0] > 10; }));
        // Guards front() below: the wait above is an EXPECT and lets the test go on after a
        // time-out.
        ASSERT_FALSE(seen->results.empty());
        EXPECT_EQ(seen->results.front(), std::make_pair(std::uint32_t{rrPlaying}, std::uint32_t{rtOk}));
    }
    {
        // The session and the stored answers belong to the client and are read by reference, so
        // its mutex is held for the whole loop.
        const std::scoped_lock lock(RtspClientMutex());
        for (const auto& subsession : client->GetSession().subsessions) {
            // Answers are found by the CSeq of the SETUP request that each section sent; at()
            // throws if a section has none.
            const auto& answer = *client->GetSetupResponses().at(subsession.cseq);
            EXPECT_EQ(answer.delivery, SetupResponse::Multicast);
            EXPECT_NE(answer.ports[0], 0u);
        }
    }
    client->Stop([seen](const std::shared_ptr<RTSPClient>&) {
        const std::scoped_lock lock(seen->mutex);
        seen->stopped = true;
        seen->changed.notify_all();
    });
    std::unique_lock lock(seen->mutex);
    EXPECT_TRUE(seen->changed.wait_for(lock, 10s, [&] { return seen->stopped; }));
}

TEST_F(MulticastTest, KeepsTheSharedSessionPastSeveralTimeouts)
{
    // The keep-alive server's script is handed to the camera script as its argument, and the port
    // is again the first line printed.
    test::Process server("tests/onvif/rtsp/multicast-camera.sh tests/onvif/rtsp/keepalive-server.py");
    const auto port = server.ReadLine().value_or("");
    ASSERT_FALSE(port.empty()) << server.Errors();
    test::PlayPastTimeouts("rtsp://10.10.0.2:" + port + "/multicast", 0);
}

// The registry's parser knows this machine's adapters: here the end of the veth pair, 10.10.0.1.
TEST_F(MulticastTest, TheRegistrysSdpParserFindsAnOriginOfThisMachine)
{
    // Nothing connects to this camera: its port is only awaited, before the registry is set up.
    test::Process camera("tests/onvif/rtsp/multicast-camera.sh");
    ASSERT_TRUE(camera.ReadLine()) << camera.Errors();
    DeviceRegistry::AddInstanceRef();
    // Get() gives a parser only while the registry is referenced, as the last check shows, so the
    // pointer mustn't be used after the release.
    const auto* parser = SDPParser::Get();
    ASSERT_NE(parser, nullptr);
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 10.10.0.1\r\ns=x\r\nc=IN IP4 10.10.0.2\r\n"
                            "m=video 7000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const auto local = parser->Parse(zebbase::URL::Parse("rtsp://10.10.0.2/s"), sdp);
    EXPECT_TRUE(local.flags & SDPSession::LocalOrigin);
    const auto itself = parser->Parse(zebbase::URL::Parse("rtsp://10.10.0.1/s"), sdp);
    EXPECT_FALSE(itself.flags & SDPSession::LocalOrigin);
    DeviceRegistry::ReleaseInstanceRef();
    EXPECT_EQ(SDPParser::Get(), nullptr);
}

} // namespace
} // namespace ONVIF
