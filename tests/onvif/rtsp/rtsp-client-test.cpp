/*
 * Runs the RTSP client against a GStreamer server in a process of its own and checks what a
 * session's owner gets to see. StreamCamera starts the server and builds its URLs, Play connects
 * with handlers taken from an Owner, and the handlers record results, stops and packets under the
 * Owner's mutex. The test's thread waits on the Owner for a condition, and reads the client's own
 * session state under RtspClientMutex. A session that played is ended through StopAndWait before
 * the next case begins.
 */
#include "onvif/rtsp/rtsp-client.h"
#include "onvif/rtsp/sdp-parser.h"
#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t AllMedia = mtAudio | mtVideo | mtApplication;
constexpr std::uint32_t AllFormats = 0xFFFFFFFF;

// The camera's streams, served by GStreamer's RTSP server for the length of a test.
class StreamCamera {
public:
    // The scenario is JSON, quoted because it travels on a command line; the default leaves every
    // setting to the script.
    explicit StreamCamera(const std::string& scenario = "{}")
        : m_process(test::Python + " tests/onvif/rtsp/stream-camera.py " + test::Quoted(scenario))
    {
        // Waits for the server to print its port. A failure is reported with EXPECT, as gtest's
        // ASSERT macros can't return from a constructor.
        m_port = m_process.ReadLine().value_or("");
        EXPECT_FALSE(m_port.empty()) << m_process.Errors();
    }
    // Credentials go in front of the host as they are, so they must bring their own "@" at the
    // end.
    zebbase::URL Url(const std::string& path, const std::string& credentials = {},
                     const std::string& scheme = "rtsp") const
    {
        return zebbase::URL::Parse(scheme + "://" + credentials + "127.0.0.1:" + m_port + "/" + path);
    }

private:
    test::Process m_process;
    std::string m_port;
};

// What the owner of a session sees: its results, stops and packets.
// Held by its handlers, since a packet handed on from a UDP receiver may still be in its handler when stop returns.
struct Owner : std::enable_shared_from_this<Owner> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> results;
    int stops = 0;
    std::map<std::uint8_t, int> packets; // by payload type
    std::map<std::uint8_t, std::uint32_t> ssrcs;
    int timings = 0;

    RTSPClient::ResultCb OnResult()
    {
        // Capturing self keeps the Owner alive for as long as the client holds the handler. It
        // also means that an Owner must be made with make_shared: shared_from_this throws for one
        // on the stack.
        return [this, self = shared_from_this()](const std::shared_ptr<RTSPClient>&, std::uint32_t result,
                                                 std::uint32_t type) {
            const std::scoped_lock lock(mutex);
            results.emplace_back(result, type);
            changed.notify_all();
        };
    }
    RTSPClient::PacketCb OnPacket()
    {
        return [this, self = shared_from_this()](const std::shared_ptr<RTSPClient>&, const RtpPacketCbArg& arg) {
            const std::scoped_lock lock(mutex);
            const std::uint8_t type = arg.data[1] & 0x7F;
            ++packets[type];
            // The SSRC is in bytes 8 to 11, high byte first: 9C E3 22 A5 gives 0x9CE322A5. The
            // first byte is widened to unsigned before its shift, because from 0x80 up it would
            // run into the sign bit of an int. The latest packet of a type overwrites the value.
            ssrcs[type] = (std::uint32_t{arg.data[8]} << 24) | (arg.data[9] << 16) | (arg.data[10] << 8) | arg.data[11];
            // Counts the packets that came with timing, since the pointer may be null.
            timings += arg.timing != nullptr;
            changed.notify_all();
        };
    }
    RTSPClient::StopCb OnStop()
    {
        return [this, self = shared_from_this()](const std::shared_ptr<RTSPClient>&) {
            const std::scoped_lock lock(mutex);
            ++stops;
            changed.notify_all();
        };
    }
    // The condition runs with the mutex held, so it may read the fields but mustn't lock, and the
    // caller mustn't hold the mutex either. It is tested before waiting, which catches events that
    // came earlier. On a time-out the return value is the condition's last answer.
    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::seconds limit = 15s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }
    std::pair<std::uint32_t, std::uint32_t> FirstResult()
    {
        // WaitFor has released the mutex when it returns, so it is taken again below. Results are
        // only appended, so the first one can't change in between.
        EXPECT_TRUE(WaitFor([this] { return !results.empty(); }));
        const std::scoped_lock lock(mutex);
        // After a time-out the placeholder pair stands in for front(), which is undefined on an
        // empty vector.
        return results.empty() ? std::pair<std::uint32_t, std::uint32_t>{99, 99} : results.front();
    }
};

class RtspClientTest : public test::RuntimeTest {
protected:
    std::shared_ptr<RTSPClient> Play(Owner& owner, const zebbase::URL& url, std::uint32_t media = AllMedia,
                                     std::uint32_t formats = AllFormats, std::uint32_t flags = RTSPClient::Interleaved)
    {
        auto client = RTSPClient::Make();
        client->Connect(url, flags, media, formats, owner.OnResult(), owner.OnPacket());
        return client;
    }
    void StopAndWait(Owner& owner, const std::shared_ptr<RTSPClient>& client)
    {
        // Waits for more than zero stops, not for exactly one, because the completion may run more
        // than once.
        client->Stop(owner.OnStop());
        EXPECT_TRUE(owner.WaitFor([&] { return owner.stops > 0; }));
    }
};

TEST_F(RtspClientTest, PlaysVideoAndAudioInterleavedAndOverUdpDirectlyAndTunnelledWithTheAnnouncedSsrc)
{
    StreamCamera camera;
    const struct {
        const char* scheme;
        std::uint32_t flags;
    } cases[] = {{"rtsp", RTSPClient::Interleaved}, {"rtsp", 0}, {"http", RTSPClient::Interleaved}, {"http", 0}};
    // Each round has its own Owner, so counts and SSRCs of one transport can't satisfy the checks
    // of the next.
    for (const auto& [scheme, flags] : cases) {
        SCOPED_TRACE(scheme);
        const auto owner = std::make_shared<Owner>();
        const auto client = Play(*owner, camera.Url("main", "", scheme), AllMedia, AllFormats, flags);
        ASSERT_EQ(owner->FirstResult(), std::make_pair(std::uint32_t{rrPlaying}, std::uint32_t{rtOk})) << flags;
        EXPECT_TRUE(owner->WaitFor([&] {
            return owner->packets[96] > 100 && owner->packets[0] > 20 && owner->timings > 0;
        })) << flags;
        {
            // Two locks are held at once here, the client's first and the Owner's second. Other
            // code that needs both must take them in the same order, or the two could deadlock.
            const std::scoped_lock sessionLock(RtspClientMutex());
            const auto& session = client->GetSession();
            ASSERT_EQ(session.subsessions.size(), 2u);
            const std::scoped_lock lock(owner->mutex);
            const auto& video = *client->GetSetupResponses().at(session.subsessions.front().cseq);
            // Compares the SSRC in the received RTP headers with the one that the SETUP answer
            // announced.
            EXPECT_EQ(owner->ssrcs[96], video.ssrc) << flags;
            EXPECT_FALSE(session.sessionId.empty());
            // Flags of 0 mean UDP, also for the "http" case. The client's RTP port must be even,
            // leaving the odd one above it to RTCP, and the server must have echoed it in its
            // answer.
            if (!flags) {
                const auto port = session.subsessions.front().clientPort;
                EXPECT_EQ(port % 2, 0) << port;
                EXPECT_EQ(video.clientPorts[0], port);
            }
        }
        StopAndWait(*owner, client);
        const std::scoped_lock lock(owner->mutex);
        // Still the one result from the start: neither playing nor stopping may add another.
        EXPECT_EQ(owner->results.size(), 1u) << flags;
    }
}

TEST_F(RtspClientTest, SetsUpOnlyTheWantedMedia)
{
    StreamCamera camera;
    const auto video = std::make_shared<Owner>();
    const auto client = Play(*video, camera.Url("hevc"), mtVideo);
    ASSERT_EQ(video->FirstResult(), std::make_pair(std::uint32_t{rrPlaying}, std::uint32_t{rtOk}));
    {
        const std::scoped_lock lock(RtspClientMutex());
        // The mount offers more than video, yet a section that wasn't asked for must not become a
        // subsession.
        EXPECT_EQ(client->GetSession().subsessions.size(), 1u);
    }
    StopAndWait(*video, client);

    // Only the formats that a section lists count, not RTP's static types (JPEG for video, G.711 for audio) that the
    // description leaves out.
    const struct {
        const char* path;
        std::uint32_t media, formats;
    } unplayable[] = {
        {"sub", AllMedia, sstH264},
        {"hevc", mtVideo, sstJPEG},
        {"hevc", mtAudio, sstPCMU | sstPCMA},
    };
    for (const auto& [path, media, formats] : unplayable) {
        const auto none = std::make_shared<Owner>();
        const auto client = Play(*none, camera.Url(path), media, formats);
        // With nothing left to set up, the owner hears of missing media, and stopping such a
        // client must still complete.
        EXPECT_EQ(none->FirstResult(), std::make_pair(std::uint32_t{rrNoMedia}, std::uint32_t{rtFailed})) << path;
        StopAndWait(*none, client);
    }
}

TEST_F(RtspClientTest, AuthenticatesWithBasicAndDigestOnceAndRefusesAWrongPassword)
{
    for (const auto* scheme : {"basic", "digest"}) {
        // Builds, for instance, {"stream": {"auth": "basic"}}, with a fresh camera for each
        // scheme.
        StreamCamera camera(std::string(R"({"stream": {"auth": ")") + scheme + R"("}})");
        const auto right = std::make_shared<Owner>(), wrong = std::make_shared<Owner>();
        const auto playing = Play(*right, camera.Url("main", "admin:secret@"));
        EXPECT_EQ(right->FirstResult(), std::make_pair(std::uint32_t{rrPlaying}, std::uint32_t{rtOk})) << scheme;
        // Connects while the first session is still playing, with an Owner of its own so that the
        // results can't mix.
        const auto refused = Play(*wrong, camera.Url("main", "admin:wrong@"));
        EXPECT_EQ(wrong->FirstResult(), std::make_pair(std::uint32_t{rrAuthentication}, std::uint32_t{rtFailed}))
            << scheme;
        StopAndWait(*right, playing);
    }
}

TEST_F(RtspClientTest, OutlivesAShortServerTimeoutOnKeepAlives)
{
    StreamCamera camera(R"({"stream": {"timeout": 3}})");
    const auto owner = std::make_shared<Owner>();
    const auto client = Play(*owner, camera.Url("sub"));
    ASSERT_EQ(owner->FirstResult(), std::make_pair(std::uint32_t{rrPlaying}, std::uint32_t{rtOk}));
    {
        const std::scoped_lock lock(RtspClientMutex());
        // Four fifths of the server's time-out: 3 s gives 2400 ms, which leaves 600 ms for the
        // request to arrive.
        EXPECT_EQ(client->GetSession().keepAliveMs, 2400u);
    }
    // Makes a condition for WaitFor. The count is copied into it, so the predicate stays valid
    // after this lambda has returned.
    const auto packetsAfter = [&](int count) { return [&owner, count] { return owner->packets[26] > count; }; };
    ASSERT_TRUE(owner->WaitFor(packetsAfter(0)));
    // Longer than two time-outs of 3 s, with keep-alives due at about 2.4, 4.8 and 7.2 s.
    std::this_thread::sleep_for(8s);
    int seen = 0;
    {
        const std::scoped_lock lock(owner->mutex);
        seen = owner->packets[26];
        EXPECT_EQ(owner->results.size(), 1u);
    }
    // A packet beyond the count taken after the sleep shows that media still flows; the total
    // alone could date from before the first time-out.
    EXPECT_TRUE(owner->WaitFor(packetsAfter(seen)));
    StopAndWait(*owner, client);
}

TEST_F(RtspClientTest, ReportsAnUnknownSchemeAfterConnectReturned)
{
    const auto owner = std::make_shared<Owner>();
    const auto client = RTSPClient::Make();
    // Needs no camera. The refusal is expected through the result handler, like any other failure
    // to play.
    client->Connect(zebbase::URL::Parse(std::string("ftp://127.0.0.1/x")), RTSPClient::Interleaved, AllMedia,
                    AllFormats, owner->OnResult(), owner->OnPacket());
    EXPECT_EQ(owner->FirstResult(), std::make_pair(std::uint32_t{rrScheme}, std::uint32_t{rtFailed}));
}

} // namespace
} // namespace ONVIF
