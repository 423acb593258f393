#include "onvif/rtsp/rtsp-client.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scripted-peer.h"
#include "zebbase/req/runtime-fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;
using Pair = std::pair<std::uint32_t, std::uint32_t>;

const std::string VideoSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nm=video 0 RTP/AVP 96\r\n"
                             "a=rtpmap:96 H264/90000\r\na=control:track1\r\n";
const std::string VideoAndAudioSdp = VideoSdp + "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n";

std::string Answer(int cseq, const std::string& headers = {}, const std::string& body = {})
{
    auto text = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// An interleaved frame (RFC 2326 10.12) of an RTP packet, or of the given bytes.
std::string Frame(std::uint8_t channel, const std::string& payload)
{
    return std::string{'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                       static_cast<char>(payload.size() & 0xFF)} +
           payload;
}

std::string Rtp(std::uint8_t type, std::uint16_t seq)
{
    return std::string{'\x80',
                       static_cast<char>(0x80 | type),
                       static_cast<char>(seq >> 8),
                       static_cast<char>(seq & 0xFF),
                       0,
                       0,
                       0,
                       1,
                       0,
                       0,
                       0,
                       7,
                       'x'};
}

std::string SenderReport()
{
    std::string report = {'\x80', '\xC8', 0, 6, 0, 0, 0, 7, '\xE9', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return report + std::string(8, '\0');
}

// A session up to the answer of its DESCRIBE, which gives the description.
test::Scenario Described(const std::string& sdp)
{
    return test::Scenario().Accept().Expect("OPTIONS").Send(Answer(1)).Expect("DESCRIBE").Send(Answer(2, {}, sdp));
}

// An interleaved session of VideoSdp up to the PLAY request, whose answer is the caller's; the SETUP answer carries
// the Session header given.
test::Scenario UpToPlay(const std::string& session)
{
    return Described(VideoSdp)
        .Expect("SETUP")
        .Send(Answer(3, "Session: " + session + "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
        .Expect("PLAY");
}

struct Owner {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Pair> results;
    std::vector<RtpPacketCbArg> packets;
    std::string bytes;
    int timings = 0;
    bool stopped = false;

    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::seconds limit = 15s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }
};

class RtspSessionTest : public test::RuntimeTest {
protected:
    // The handlers hold the owner, since a packet from a UDP receiver may still be in its handler when stop returns.
    std::shared_ptr<RTSPClient> Connect(const std::shared_ptr<Owner>& owner, const std::string& url,
                                        std::uint32_t flags)
    {
        auto client = RTSPClient::Make();
        client->Connect(
            zebbase::URL::Parse(url), flags, mtVideo | mtAudio, 0xFFFFFFFF,
            [owner](const std::shared_ptr<RTSPClient>&, std::uint32_t result, std::uint32_t type) {
                const std::scoped_lock lock(owner->mutex);
                owner->results.emplace_back(result, type);
                owner->changed.notify_all();
            },
            [owner](const std::shared_ptr<RTSPClient>&, const RtpPacketCbArg& arg) {
                const std::scoped_lock lock(owner->mutex);
                owner->packets.push_back(arg);
                owner->timings += arg.timing != nullptr;
                owner->bytes.append(reinterpret_cast<const char*>(arg.data), arg.size);
                owner->changed.notify_all();
            });
        return client;
    }
    void Stop(Owner& owner, const std::shared_ptr<RTSPClient>& client)
    {
        client->Stop([&owner](const std::shared_ptr<RTSPClient>&) {
            const std::scoped_lock lock(owner.mutex);
            owner.stopped = true;
            owner.changed.notify_all();
        });
        EXPECT_TRUE(owner.WaitFor([&] { return owner.stopped; }));
    }
};

TEST_F(RtspSessionTest, EndsWithTheResultOfEachMisbehaviour)
{
    const auto options = [] { return test::Scenario().Accept().Expect("OPTIONS").Send(Answer(1)); };
    const auto described = [&] { return options().Expect("DESCRIBE").Send(Answer(2, {}, VideoSdp)).Expect("SETUP"); };
    const auto challenge = "RTSP/1.0 401 Unauthorized\r\nCSeq: 5\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    const struct {
        const char* what;
        test::Scenario scenario;
        const char* credentials;
        Pair result;
    } cases[] = {
        {"404 to DESCRIBE",
         options().Expect("DESCRIBE").Send("RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n"),
         "",
         {rrProtocol, rtFailed}},
        {"close after OPTIONS", options().Expect("DESCRIBE").Close(), "", {rrConnection, rtFailed}},
        {"no description",
         options().Expect("DESCRIBE").Send(Answer(2, {}, "v=0\r\nnothing\r\n")),
         "",
         {rrParse, rtFailed}},
        {"control character in the session",
         described().Send(Answer(3, "Session: ab\x01"
                                    "cd\r\n")),
         "",
         {rrParse, rtFailed}},
        {"unknown challenge",
         options()
             .Expect("DESCRIBE")
             .Send("RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Negotiate x\r\n\r\n"),
         "a:b@",
         {rrAuthentication, rtFailed}},
        {"second 401",
         options()
             .Expect("DESCRIBE")
             .Send("RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n")
             .Expect("Authorization: Basic YTpi")
             .Send("RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"),
         "a:b@",
         {rrAuthentication, rtFailed}},
        {"a request of the server's own before the PLAY answer",
         described()
             .Send(Answer(3, "Session: s1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
             .Expect("PLAY")
             .Send("GET_PARAMETER rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 9\r\n\r\n")
             .Send(Answer(4, "Session: s1\r\n"))
             .Expect("TEARDOWN")
             .Send(Answer(5)),
         "",
         {rrPlaying, rtOk}},
        {"second 401 to a keep-alive",
         described()
             .Send(Answer(3, "Session: s1;timeout=1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
             .Expect("PLAY")
             .Send(Answer(4, "Session: s1\r\n"))
             .Expect("SET_PARAMETER")
             .Send(challenge)
             .Expect("Authorization: Basic YTpi")
             .Send(challenge)
             .StallUntilClosed(),
         "a:b@",
         {rrAuthentication, rtFailed}},
        {"silence after OPTIONS", test::Scenario().Accept().Expect("OPTIONS").Stall(8), "", {rrConnection, rtTimeout}},
        {"a stray answer while a SETUP is open", described().Send(Answer(9)).Stall(8), "", {rrConnection, rtTimeout}},
        {"a second SETUP answer without Session",
         options()
             .Expect("DESCRIBE")
             .Send(Answer(2, {}, VideoAndAudioSdp))
             .Expect("SETUP")
             .Send(Answer(3, "Session: s1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
             .Expect("SETUP")
             .Expect("Session: s1\r\n")
             .Send(Answer(4, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"))
             .Expect("PLAY")
             .Expect("Session: s1\r\n")
             .Send(Answer(5, "Session: s1\r\n"))
             .Expect("TEARDOWN")
             .Send(Answer(6)),
         "",
         {rrPlaying, rtOk}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedPeer peer(c.scenario);
        const auto owner = std::make_shared<Owner>();
        const auto client =
            Connect(owner, std::string("rtsp://") + c.credentials + "127.0.0.1:" + std::to_string(peer.Port()) + "/s",
                    RTSPClient::Interleaved);
        // A session that plays may still end.
        ASSERT_TRUE(owner->WaitFor([&] {
            return !owner->results.empty() &&
                   (owner->results.back() == c.result || owner->results.back().first != rrPlaying);
        }));
        EXPECT_EQ(owner->results.back(), c.result);
        Stop(*owner, client);
    }
}

// While the session plays, no answer ends it but a second 401 in a row: cameras refuse keep-alives that they don't know
// with 405, 451 or 454, or ask for credentials anew, and stream on. Each answer clears the mark of a 401.
TEST_F(RtspSessionTest, PlaysOnWhateverItsKeepAlivesAreAnswered)
{
    const auto status = [](const std::string& line) { return "RTSP/1.0 " + line + "\r\nCSeq: 9\r\n\r\n"; };
    const auto challenge = "RTSP/1.0 401 Unauthorized\r\nCSeq: 9\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    auto scenario = UpToPlay("s1;timeout=1").Send(Answer(4, "Session: s1\r\n") + Frame(0, Rtp(96, 1)));
    std::uint16_t seq = 2;
    for (const char* refusal : {"405 Method Not Allowed", "451 Parameter Not Understood", "454 Session Not Found"})
        scenario.Expect("SET_PARAMETER").Expect("Session: s1\r\n").Send(status(refusal) + Frame(0, Rtp(96, seq++)));
    for (const char* next : {"500 Internal Server Error", "200 OK"}) {
        scenario.Expect("SET_PARAMETER")
            .Send(challenge)
            .Expect("SET_PARAMETER")
            .Expect("Authorization: Basic YTpi")
            .Send(status(next) + Frame(0, Rtp(96, seq++)));
    }
    test::ScriptedPeer peer(scenario.Expect("TEARDOWN").Send(Answer(20)));
    const auto owner = std::make_shared<Owner>();
    const auto client =
        Connect(owner, "rtsp://a:b@127.0.0.1:" + std::to_string(peer.Port()) + "/s", RTSPClient::Interleaved);
    EXPECT_TRUE(owner->WaitFor([&] { return owner->packets.size() == seq - 1u || owner->results.size() > 1; }));
    Stop(*owner, client);
    EXPECT_EQ(peer.Finish(), "");
    const std::scoped_lock lock(owner->mutex);
    EXPECT_EQ(owner->packets.size(), seq - 1u);
    EXPECT_EQ(owner->results, std::vector<Pair>{Pair(rrPlaying, rtOk)});
}

// The body of the tunnel's GET answer is no RTSP; a server that opens the GET connection and answers nothing is given
// up after the open time-out, well before the RTSP answer time-out would end it.
TEST_F(RtspSessionTest, TunnelSkipsTheBodyOfItsGetAnswerAndGivesUpOnASilentServer)
{
    test::ScriptedPeer peer(test::Scenario()
                                .Accept()
                                .Expect("GET /s HTTP/1.0\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                .Stall(2)
                                .Send(Answer(1))
                                .Stall(3)
                                .Accept()
                                .Expect("POST /s HTTP/1.0\r\n")
                                .Expect("T1BUSU9OUyBydHNw") // "OPTIONS rtsp"
                                .Expect("REVTQ1JJQkUgcnRz") // "DESCRIBE rts"
                                .StallUntilClosed());
    const auto owner = std::make_shared<Owner>();
    const auto client = Connect(owner, "http://127.0.0.1:" + std::to_string(peer.Port()) + "/s", 0);
    ASSERT_TRUE(owner->WaitFor([&] { return !owner->results.empty(); }));
    EXPECT_EQ(owner->results.front(), Pair(rrConnection, rtFailed)) << "the GET connection ended";
    Stop(*owner, client);
    EXPECT_EQ(peer.Finish(), "");

    test::ScriptedPeer silent(test::Scenario().Accept().Expect("GET").StallUntilClosed());
    const auto waiting = std::make_shared<Owner>();
    const auto started = std::chrono::steady_clock::now();
    const auto other = Connect(waiting, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/s", 0);
    ASSERT_TRUE(waiting->WaitFor([&] { return !waiting->results.empty(); }));
    EXPECT_EQ(waiting->results.front(), Pair(rrConnection, rtFailed));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
    Stop(*waiting, other);
    EXPECT_EQ(silent.Finish(), "");
}

// A stopped session stays stopped: a connect after the stop reaches nobody and reports nothing.
TEST_F(RtspSessionTest, ConnectAfterStopDoesNothing)
{
    const auto owner = std::make_shared<Owner>();
    auto client = RTSPClient::Make();
    client->Stop([owner](const std::shared_ptr<RTSPClient>&) {
        const std::scoped_lock lock(owner->mutex);
        owner->stopped = true;
        owner->changed.notify_all();
    });
    ASSERT_TRUE(owner->WaitFor([&] { return owner->stopped; }));
    client->Connect(zebbase::URL::Parse("rtsp://127.0.0.1:" + std::to_string(test::ScriptedPeer::UnusedPort()) + "/s"),
                    RTSPClient::Interleaved, mtVideo, 0xFFFFFFFF,
                    [owner](const std::shared_ptr<RTSPClient>&, std::uint32_t result, std::uint32_t type) {
                        const std::scoped_lock lock(owner->mutex);
                        owner->results.emplace_back(result, type);
                        owner->changed.notify_all();
                    },
                    {});
    EXPECT_FALSE(owner->WaitFor([&] { return !owner->results.empty(); }, 2s)) << "a refused connect was reported";
}

TEST_F(RtspSessionTest, FollowsTheServersChannelsAndTakesTimingFromItsSenderReports)
{
    const auto media = Frame(3, SenderReport()) + Frame(2, Rtp(96, 1)) + Frame(7, Rtp(96, 2)) + Frame(2, Rtp(97, 3)) +
                       Frame(2, Rtp(96, 4));
    test::ScriptedPeer peer(Described(VideoSdp)
                                .Expect("interleaved=0-1")
                                .Send(Answer(3, "Session: s1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"))
                                .Expect("PLAY")
                                .Send(Answer(4, "Session: s1\r\n") + media)
                                .Expect("TEARDOWN")
                                .Send(Answer(5)));
    const auto owner = std::make_shared<Owner>();
    const auto client =
        Connect(owner, "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/s", RTSPClient::Interleaved);
    ASSERT_TRUE(owner->WaitFor([&] { return owner->packets.size() >= 2; }));
    Stop(*owner, client);
    EXPECT_EQ(peer.Finish(), "");
    const std::scoped_lock lock(owner->mutex);
    EXPECT_EQ(owner->packets.size(), 2u);
    EXPECT_EQ(owner->timings, 1);
    EXPECT_EQ(owner->results.front(), Pair(rrPlaying, rtOk));
}

// A SETUP answer that names no channels leaves the section on those that its SETUP asked for.
TEST_F(RtspSessionTest, KeepsTheChannelsItAskedForWhenTheAnswerNamesNone)
{
    test::ScriptedPeer peer(Described(VideoAndAudioSdp)
                                .Expect("interleaved=0-1")
                                .Send(Answer(3, "Session: s1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                                .Expect("interleaved=2-3")
                                .Send(Answer(4, "Session: s1\r\nTransport: RTP/AVP/TCP;unicast\r\n"))
                                .Expect("PLAY")
                                .Send(Answer(5, "Session: s1\r\n") + Frame(2, Rtp(0, 1)) + Frame(0, Rtp(96, 2)))
                                .Expect("TEARDOWN")
                                .Send(Answer(6)));
    const auto owner = std::make_shared<Owner>();
    const auto client =
        Connect(owner, "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/s", RTSPClient::Interleaved);
    ASSERT_TRUE(owner->WaitFor([&] { return owner->packets.size() >= 2; }));
    Stop(*owner, client);
    EXPECT_EQ(peer.Finish(), "");
    const std::scoped_lock lock(owner->mutex);
    ASSERT_EQ(owner->packets.size(), 2u);
    EXPECT_EQ(owner->packets[0].mediaType, std::uint32_t{mtAudio});
    EXPECT_EQ(owner->packets[1].mediaType, std::uint32_t{mtVideo});
}

TEST_F(RtspSessionTest, TimesOutInterleavedMediaOnlyAPeriodAfterItStopped)
{
    // Packets for two seconds after PLAY, then silence on a connection that stays open: the look at 3 s finds media,
    // the one at 6 s finds none.
    auto scenario = UpToPlay("s1").Send(Answer(4, "Session: s1\r\n"));
    for (std::uint16_t seq = 1; seq <= 5; ++seq)
        scenario.Send(Frame(0, Rtp(96, seq))).Stall(0.5);
    test::ScriptedPeer peer(scenario.StallUntilClosed());
    const auto owner = std::make_shared<Owner>();
    const auto client =
        Connect(owner, "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/s", RTSPClient::Interleaved);
    ASSERT_TRUE(owner->WaitFor([&] { return !owner->results.empty(); }));
    const auto playing = std::chrono::steady_clock::now();
    ASSERT_TRUE(owner->WaitFor([&] { return owner->results.size() >= 2; }));
    const auto silent = std::chrono::steady_clock::now() - playing;
    Stop(*owner, client);
    const std::scoped_lock lock(owner->mutex);
    EXPECT_EQ(owner->packets.size(), 5u);
    EXPECT_EQ(owner->results[0], Pair(rrPlaying, rtOk));
    EXPECT_EQ(owner->results[1], Pair(rrConnection, rtTimeout));
    EXPECT_GE(silent, 5s) << "timed out while packets still came";
}

TEST_F(RtspSessionTest, HandsOnATransportStreamOverUdpByteForByte)
{
    test::TempFolder folder;
    const auto file = folder.Path("clip.ts");
    test::Shell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mpeg2video -f "
                "mpegts " +
                test::Quoted(file));
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=TS\r\nc=IN IP4 127.0.0.1\r\nm=video " +
                     std::to_string(port) + " UDP 33\r\n";
    test::ScriptedPeer peer(test::Scenario()
                                .Accept()
                                .Expect("OPTIONS")
                                .Send(Answer(1))
                                .Expect("DESCRIBE")
                                .Send(Answer(2, {}, sdp))
                                .Expect("UDP;unicast;client_port=" + std::to_string(port))
                                .Send(Answer(3, "Session: ts\r\n"))
                                .Expect("PLAY")
                                .Send(Answer(4, "Session: ts\r\n"))
                                .Expect("TEARDOWN")
                                .Send(Answer(5)));
    const auto owner = std::make_shared<Owner>();
    const auto client = Connect(owner, "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/ts", 0);
    ASSERT_TRUE(owner->WaitFor([&] { return !owner->results.empty(); }));
    ASSERT_EQ(owner->results.front(), Pair(rrPlaying, rtOk));
    test::Shell(test::Python + " tests/onvif/rtsp/send-datagrams.py " + test::Quoted(file) + " " +
                std::to_string(port));
    const auto expected = test::ReadFile(file);
    EXPECT_TRUE(owner->WaitFor([&] { return owner->bytes.size() >= expected.size(); }));
    Stop(*owner, client);
    EXPECT_EQ(peer.Finish(), "");
    const std::scoped_lock lock(owner->mutex);
    EXPECT_TRUE(owner->bytes == expected) << owner->bytes.size() << " of " << expected.size();
    for (const auto& packet : owner->packets)
        EXPECT_EQ(packet.result, RtpPacketCbArg::TransportStream);
}

} // namespace
} // namespace ONVIF
