/*
 * Runs the RTSP client against a camera script in a process of its own and judges it by what
 * reaches the consumer callback and by what is logged. FixedUri stands in for the request that
 * finds the stream's address, Camera gives that address, and Consumer counts what arrives and lets
 * a test wait for it. Packets come in on other threads than the test's, so shared state is locked
 * or atomic, and tests call Stop before they read the final state. The content tests rebuild the
 * video from the RTP payloads and compare ffmpeg's digests of the pictures with those of the
 * source clips. Lifetimes, ports and secrets are checked through log records.
 */
#include "onvif/rtsp/advanced-rtsp-client.h"

#include <winsock2.h>

#include "support/process.h"
#include "support/recording-sink.h"
#include "zebbase/req/request.h"
#include "zebbase/req/runtime-fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;

// A stream-URI request that gives its URI, or fails without one.
class FixedUri : public zebbase::Request<std::pair<zebbase::URL, bool>, FixedUri, AdvancedRTSPClient::UriRequest> {
public:
    FixedUri(std::optional<zebbase::URL> url, bool nat) : m_url(std::move(url)), m_nat(nat) {}

private:
    void DoStart() override
    {
        if (!m_url) {
            Fail(std::make_error_code(std::errc::host_unreachable));
            return;
        }
        // The result is in place before Succeed announces it.
        m_result = {*m_url, m_nat};
        Succeed();
    }
    std::optional<zebbase::URL> m_url;
    bool m_nat;
};

// Owns the script's process. A test that needs the camera to vanish destroys this object, so it
// must live as long as the stream is wanted.
class Camera {
public:
    explicit Camera(const std::string& scenario = "{}")
        : m_process(test::Python + " tests/onvif/rtsp/stream-camera.py " + test::Quoted(scenario))
    {
        // The script's first line of output is its port. Reading it also makes the constructor
        // wait until the script has one, so clients need no delay of their own; if no line comes,
        // the port is empty.
        m_port = m_process.ReadLine().value_or("");
    }
    const std::string& Port() const { return m_port; }
    zebbase::URL Url(const std::string& path) const
    {
        return zebbase::URL::Parse("rtsp://127.0.0.1:" + m_port + "/" + path);
    }

private:
    test::Process m_process;
    std::string m_port;
};

// What the consumer got, in order of kinds.
struct Consumer {
    // Guards the lists and counters below, which are written on the client's thread and read on
    // the test's.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> failures;
    int packets = 0, timed = 0, deviceTimed = 0;
    std::uint32_t subTypes = 0;
    // Atomic so that a test can read it without the lock, as the check for silence after Stop
    // does.
    std::atomic<int> calls{0};

    // The function keeps a pointer to this object, so the object has to outlive the last call.
    // Counting comes before the lock, so that a call still waiting for the lock is counted too.
    AdvancedRTSPClient::Consumer Function()
    {
        return [this](const std::uint8_t* data, std::uint64_t size, std::uint32_t, std::uint32_t subType,
                      const zebbase::Time& time, const zebbase::Time& deviceTime, std::uint32_t result) {
            ++calls;
            const std::scoped_lock lock(mutex);
            if (result == arPacket) {
                // 12 bytes is the fixed RTP header, the least that a packet can be.
                EXPECT_TRUE(data && size >= 12);
                ++packets;
                // Adds one for a defined time. The test of the transports compares this sum with
                // the packet count to show that no packet came without a time.
                timed += !time.IsUndefined();
                deviceTimed += !deviceTime.IsUndefined();
                subTypes |= subType;
            } else {
                failures.push_back(result);
            }
            changed.notify_all();
        };
    }
    // The condition is evaluated with the mutex held, so it may read the fields directly but must
    // not lock again. After 20 seconds the result is whatever the condition gives then.
    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, condition);
    }
};

class AdvancedRtspClientTest : public test::RuntimeTest {};

TEST_F(AdvancedRtspClientTest, HandsOnTimedPacketsOverEachTransportUntilStopped)
{
    Camera camera;
    // Zero asks for UDP, the flag for RTP inside the RTSP connection.
    for (const auto flags : {0u, RTSPClient::Interleaved}) {
        Consumer consumer;
        const auto client = AdvancedRTSPClient::Make();
        const auto url = camera.Url("main");
        client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF, flags,
                      consumer.Function());
        // A device time is waited for separately because packets may come before the first one
        // that has it.
        EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 100 && consumer.deviceTimed > 0; })) << flags;
        client->Stop();
        // A call already under way when Stop was called may still finish, so the count is taken
        // after a short pause. From then on it must stand still for a second.
        std::this_thread::sleep_for(300ms);
        const int calls = consumer.calls;
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(consumer.calls, calls) << flags;
        const std::scoped_lock lock(consumer.mutex);
        EXPECT_EQ(consumer.timed, consumer.packets) << flags;
        // Equality requires both kinds: video and audio each arrived, and nothing else did.
        EXPECT_EQ(consumer.subTypes, std::uint32_t{sstH264 | sstPCMU}) << flags;
        EXPECT_TRUE(consumer.failures.empty())
            << flags << " " << (consumer.failures.empty() ? 0 : consumer.failures[0]);
    }
}

// Stop is called on the very thread that delivers the packet, so it must not wait for that
// delivery to end, and packets already queued behind it must not come through.
TEST_F(AdvancedRtspClientTest, StopsFromInsideTheConsumerWithoutALaterCall)
{
    Camera camera;
    for (const auto flags : {0u, RTSPClient::Interleaved}) {
        const auto client = AdvancedRTSPClient::Make();
        std::atomic<int> calls{0};
        const auto url = camera.Url("main");
        client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF, flags,
                      [&](const std::uint8_t*, std::uint64_t, std::uint32_t, std::uint32_t, const zebbase::Time&,
                          const zebbase::Time&, std::uint32_t) {
                          // The count rises before Stop is called; any later call makes it 2 and
                          // fails the test.
                          if (calls++ == 0)
                              client->Stop();
                      });
        // Waits up to 10 seconds for the first call, then one second more for calls that should
        // not come.
        for (int i = 0; i < 100 && calls == 0; ++i)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(calls, 1) << flags;
    }
}

TEST_F(AdvancedRtspClientTest, RetriesWithAFreshUriAfterAFailure)
{
    Camera camera;
    Consumer consumer;
    const auto client = AdvancedRTSPClient::Make();
    // A short delay keeps the test quick; the failure below costs one such wait.
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(200));
    std::atomic<int> asked{0};
    const auto url = camera.Url("sub");
    // The factory runs anew for each attempt: the first request has no address and fails, the
    // second has the real one.
    client->Start(
        [&asked, url] { return std::make_shared<FixedUri>(asked++ == 0 ? std::nullopt : std::optional(url), true); },
        mtVideo, 0xFFFFFFFF, 0, consumer.Function());
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 20; }));
    client->Stop();
    const std::scoped_lock lock(consumer.mutex);
    // One failure and two requests: the failed attempt was reported once, and the working session
    // was not started over.
    EXPECT_EQ(consumer.failures, std::vector<std::uint32_t>{arFailed});
    EXPECT_EQ(asked, 2);
}

TEST_F(AdvancedRtspClientTest, ReportsAWrongPasswordAtEveryAttempt)
{
    Camera camera(R"({"stream": {"auth": "digest"}})");
    Consumer consumer;
    const auto client = AdvancedRTSPClient::Make();
    // Three failures have to fit into the 20 seconds of WaitFor, so the retries follow each other
    // quickly.
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(100));
    client->SetCredentials(L"admin", L"wrong");
    const auto url = camera.Url("main");
    client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo, 0xFFFFFFFF, 0,
                  consumer.Function());
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.failures.size() >= 3; }));
    client->Stop();
    const std::scoped_lock lock(consumer.mutex);
    // The reason must stay the same at later attempts and not turn into a general failure.
    for (const auto failure : consumer.failures)
        EXPECT_EQ(failure, arAuthentication);
    EXPECT_EQ(consumer.packets, 0);
}

// The first password goes into the stream URL's text; the second holds '/', which no URL's user information can,
// so the session answers the camera's challenges with the credentials it was given, not with those of its URL.
TEST_F(AdvancedRtspClientTest, AuthenticatesWithAnyPasswordAndALevelZeroLogHoldsNeitherItNorItsBase64)
{
    zebbase::test::InstalledDispatcher log; // delivers at once, on the thread that logs
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    // Each password, its part after the '@', "admin:" and the password in base64 (Basic), and the password's own.
    const struct {
        // The base64 texts leave out the closing '=' signs so that the search matches with and
        // without them. "admin:" fills two whole base64 groups of three bytes, so the password's
        // own encoding also turns up at the end of the Basic form.
        const char* password;
        std::string secrets[4];
    } cases[] = {
        {"Adm!n@2024:xy", {"Adm!n@2024:xy", "2024:xy", "YWRtaW46QWRtIW5AMjAyNDp4eQ", "QWRtIW5AMjAyNDp4eQ"}},
        {"Adm!n@2024:x/y", {"Adm!n", "2024:x/y", "YWRtaW46QWRtIW5AMjAyNDp4L3k", "QWRtIW5AMjAyNDp4L3k"}},
    };
    for (const auto& c : cases) {
        const std::string password = c.password;
        for (const std::string method : {"basic", "digest"}) {
            // The password goes into the JSON text as it is, so a new case must not contain a
            // quote or a backslash.
            Camera camera(R"({"password": ")" + password + R"(", "stream": {"auth": ")" + method + R"("}})");
            for (const auto flags : {0u, RTSPClient::Interleaved}) {
                Consumer consumer;
                const auto client = AdvancedRTSPClient::Make();
                // Widened character by character, which is right for ASCII passwords alone.
                client->SetCredentials(L"admin", std::wstring(password.begin(), password.end()));
                const auto url = camera.Url("main");
                client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF,
                              flags, consumer.Function());
                EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 20; }))
                    << password << " " << method << " " << flags;
                client->Stop();
                const std::scoped_lock lock(consumer.mutex);
                EXPECT_TRUE(consumer.failures.empty()) << password << " " << method << " " << flags;
            }
        }
    }
    // With an empty log the search below would succeed without having looked at anything.
    ASSERT_GT(log.recording->Count(), 0u) << "the client logged nothing at level 0";
    for (const auto& record : log.recording->Records())
        for (const auto& c : cases)
            for (const auto& secret : c.secrets)
                EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
}

// The NAL units of an RTP payload (RFC 6184 single units, STAP-A and FU-A; RFC 7798 single units, AP and FU) appended
// to an Annex B byte stream.
void AppendAnnexB(bool h265, const std::uint8_t* payload, std::size_t size, std::string& stream)
{
    // H.265 unit headers are two bytes and H.264 headers one; payloads that hold no more than the
    // header are skipped.
    const std::size_t header = h265 ? 2 : 1;
    if (size <= header)
        return;
    const unsigned type = h265 ? (payload[0] >> 1) & 0x3F : payload[0] & 0x1F;
    const auto unit = [&](const std::uint8_t* data, std::size_t length) {
        // The length is given because the start code contains zero bytes, at which a plain C
        // string would end.
        stream.append("\0\0\0\1", 4);
        stream.append(reinterpret_cast<const char*>(data), length);
    };
    // Aggregates: each unit has a 16-bit length before it and gets a start code of its own.
    if (type == (h265 ? 48u : 24u)) {
        for (std::size_t at = header; at + 2 <= size;) {
            const std::size_t length = payload[at] << 8 | payload[at + 1];
            // A length beyond the payload ends the walk; the units before it are kept.
            if (at + 2 + length > size)
                break;
            unit(payload + at + 2, length);
            at += 2 + length;
        }
    } else if (type == (h265 ? 49u : 28u)) {
        if (size <= header + 1)
            return;
        const std::uint8_t fu = payload[header];
        // A first fragment opens a new unit, and its real header has to be put together again. In
        // H.264, 0x7C 0x85 gives 0x60 | 5 = 0x65; in H.265, 0x62 with 0x93 gives 19 << 1 = 0x26,
        // and the second header byte is copied.
        if (fu & 0x80) {
            stream.append("\0\0\0\1", 4);
            if (h265) {
                stream += static_cast<char>((payload[0] & 0x81) | (fu & 0x3F) << 1);
                stream += static_cast<char>(payload[1]);
            } else {
                stream += static_cast<char>((payload[0] & 0xE0) | (fu & 0x1F));
            }
        }
        // The data follows without a start code, since later fragments continue the unit already
        // open. This relies on the fragments coming in order and without loss.
        stream.append(reinterpret_cast<const char*>(payload + header + 1), size - header - 1);
    } else {
        unit(payload, size);
    }
}

// The digests of a stream's first pictures under ffmpeg's framemd5, without its header lines.
std::vector<std::string> PictureDigests(const std::string& input, const std::string& bytes = {})
{
    // Ten pictures are digested, so callers have to supply somewhat more than that. The bytes go
    // to ffmpeg's standard input, which an input of "-i -" reads.
    std::istringstream lines(test::Shell(
        "ffmpeg -nostdin -hide_banner -loglevel error " + input + " -map 0:v -frames:v 10 -f framemd5 -", bytes));
    std::vector<std::string> digests;
    // Lines with '#' describe the stream. Of the others just the last field, the digest, is kept,
    // since timestamps and durations differ between a file and a raw stream.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            digests.push_back(line.substr(line.rfind(',') + 1));
    return digests;
}

TEST_F(AdvancedRtspClientTest, DeliversTheClipsPicturesOverUdpInterleavedTcpAndTheHttpTunnel)
{
    zebbase::test::InstalledDispatcher log; // the SETUP answers are logged at level 0
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    Camera camera;
    // The same clips go over UDP in both codecs, over TCP in H.264 and through HTTP in H.265. The
    // tunnel is chosen by the address and not by a flag.
    const struct {
        const char* path;
        std::uint32_t flags;
        bool tunnel;
        bool h265;
    } cases[] = {{"main", 0, false, false},
                 {"hevc", 0, false, true},
                 {"main", RTSPClient::Interleaved, false, false},
                 {"hevc", 0, true, true}};
    for (const auto& item : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        std::string stream;
        std::set<std::uint32_t> ssrcs;
        int pictures = 0;
        // The log goes on growing over the cases; records from this index on belong to the current
        // one.
        const auto first = log.recording->Count();
        const auto client = AdvancedRTSPClient::Make();
        auto url = camera.Url(item.path);
        if (item.tunnel)
            url = zebbase::URL::Parse("http" + url.ToStringA().substr(4));
        client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF,
                      item.flags,
                      [&](const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType, std::uint32_t,
                          const zebbase::Time&, const zebbase::Time&, std::uint32_t result) {
                          // Audio and failure reports are left out, since the bytes are gathered
                          // into one video stream.
                          if (result != arPacket || mediaType != mtVideo || size < 12)
                              return;
                          const std::scoped_lock lock(mutex);
                          // Bytes 8 to 11 are the SSRC; the set shows whether it ever changed.
                          ssrcs.insert(std::uint32_t{data[8]} << 24 | data[9] << 16 | data[10] << 8 | data[11]);
                          // Finds where the payload starts: 12 bytes, 4 for each contributing
                          // source, and, if the extension bit is set, 4 more plus the extension's
                          // length in words of 4 bytes. An extension of 3 words and no sources
                          // puts the payload at 12 + 4 + 12 = 28.
                          std::size_t header = 12 + 4 * (data[0] & 0x0F);
                          if (data[0] & 0x10 && size >= header + 4)
                              header += 4 + 4 * (data[header + 2] << 8 | data[header + 3]);
                          std::size_t end = size;
                          // With the padding bit set, the last byte counts the padding, itself
                          // included. The count is capped at the packet's size so that the
                          // subtraction cannot wrap.
                          if (data[0] & 0x20)
                              end -= std::min<std::size_t>(data[size - 1], size);
                          if (header < end)
                              AppendAnnexB(item.h265, data + header, end - header, stream);
                          // The marker is set on the last packet of a picture, so adding it up
                          // counts finished pictures.
                          pictures += (data[1] & 0x80) != 0;
                          changed.notify_all();
                      });
        {
            std::unique_lock lock(mutex);
            // Fifteen finished pictures leave a margin over the ten that are compared, as the
            // decoder may need later ones to complete and reorder those.
            EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return pictures >= 15; })) << item.path << item.flags;
        }
        {
            // The lifetime lines show the object's address in hexadecimal; the connect line the URL as given.
            char address[32];
            // Sixteen digits with leading zeros, to match the log's way of writing a 64-bit
            // address.
            std::snprintf(address, sizeof address, "0x%016llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(client.get())));
            const auto records = log.recording->Records();
            std::vector<std::string> lines;
            for (std::size_t i = first; i < records.size(); ++i) {
                const auto& text = records[i].text;
                if (text.starts_with("AdvancedRTSPClient::AdvancedRTSPClient() ") ||
                    text.starts_with("RTSPClient::RTSPClient() ") || text.starts_with("RTSPClient::connect to "))
                    lines.push_back(text);
            }
            // The three lines are expected in this order: the outer client is made, then the
            // session client inside it, which then connects.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0], std::string("AdvancedRTSPClient::AdvancedRTSPClient() ") + address);
            // The test has no pointer to the inner client, so it checks just the form: sixteen
            // lower-case hexadecimal digits.
            EXPECT_EQ(lines[1].size(), std::string("RTSPClient::RTSPClient() 0x").size() + 16) << lines[1];
            EXPECT_EQ(lines[1].find_first_not_of("0123456789abcdef", lines[1].find("0x") + 2), std::string::npos)
                << lines[1];
            EXPECT_EQ(lines[2], "RTSPClient::connect to " + url.ToStringA());
        }
        client->Stop();
        std::this_thread::sleep_for(300ms);
        // Locked although the client is stopped, because the consumer wrote these values on
        // another thread.
        const std::scoped_lock lock(mutex);
        const auto clip = std::string("-i build/camera-clips/") + (item.h265 ? "h265" : "h264") + "-320x240-30s.mkv";
        const auto expected = PictureDigests(clip);
        // If the clip could not be read, two empty lists would compare equal.
        ASSERT_EQ(expected.size(), 10u);
        EXPECT_EQ(PictureDigests(std::string("-f ") + (item.h265 ? "hevc" : "h264") + " -i -", stream), expected)
            << item.path << " " << item.flags << " " << item.tunnel;
        if (item.flags == 0 && !item.tunnel) {
            // Over UDP the packets carry the SSRC of the SETUP answer for the video.
            std::string setup;
            const auto records = log.recording->Records();
            // The first answer in this case's records that names an SSRC is taken as the one for
            // the video.
            for (std::size_t i = first; i < records.size() && setup.empty(); ++i)
                if (records[i].text.find("Receiving Message") == 0 &&
                    records[i].text.find("ssrc=") != std::string::npos)
                    setup = records[i].text;
            ASSERT_FALSE(setup.empty()) << item.path;
            // Skips the five characters of "ssrc=" and reads the eight hexadecimal digits after
            // them.
            const auto at = setup.find("ssrc=") + 5;
            const auto ssrc = static_cast<std::uint32_t>(std::stoul(setup.substr(at, 8), nullptr, 16));
            // Comparing whole sets also catches packets from a second source, not just a missing
            // one.
            EXPECT_EQ(ssrcs, std::set<std::uint32_t>{ssrc}) << item.path;
        }
    }
}

// Whether a UDP port of every address can be bound now.
// Whether one of this process's UDP sockets is bound to the port. Wine keeps a descriptor in the process for each
// socket that it uses, so the kernel's list of UDP sockets tells. Other test programs run beside this one and may bind
// the same port as soon as it is free, so a failed bind of our own would prove nothing.
bool UdpPortHeldHere(std::uint16_t port)
{
    // The first field of stat is the Linux process id, which the /proc paths below need; the id
    // that Windows calls give is a different one.
    std::ifstream stat("Z:/proc/self/stat");
    long long linuxProcess = 0;
    stat >> linuxProcess;
    const auto process = "/proc/" + std::to_string(linuxProcess);
    char hex[5];
    // The kernel lists ports as four upper-case hexadecimal digits at the end of the local
    // address: port 5004 appears as 138C.
    std::snprintf(hex, sizeof hex, "%04X", port);
    // Intersects two lists of socket inodes: those behind this process's descriptors, and those
    // that the kernel's IPv4 and IPv6 tables show on the port (column 10). comm needs both inputs
    // sorted, and the <( ) form needs a shell such as bash. One common line means that the port is
    // held here.
    const auto count =
        test::Shell("comm -12 <(find " + process +
                    "/fd -lname 'socket:*' -printf '%l\\n' | tr -dc '0-9\\n' | sort) <(awk "
                    "'NR > 1 && substr($2, length($2) - 3) == \"" +
                    hex + "\" { print $10 }' " + process + "/net/udp " + process + "/net/udp6 | sort) | wc -l");
    return std::stoul(count) > 0;
}

// Counts the records from the given index on that start with the text. Starting matters, because a
// message may mention another one's words further in. The index must not lie beyond the end.
std::size_t CountOf(const std::vector<zebbase::test::Received>& records, std::size_t first, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(records.begin() + static_cast<std::ptrdiff_t>(first), records.end(),
                                                  [&](const auto& record) { return record.text.find(text) == 0; }));
}

TEST_F(AdvancedRtspClientTest, StopInEveryStateLeavesNoClientSessionOrReceiverAndFreesEveryPort)
{
    zebbase::test::InstalledDispatcher log; // lifetimes and SETUP requests are logged at level 0 and 1
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    Camera camera;
    // Stopped at once, while connecting and setting up, while playing, from inside the consumer, and while waiting to
    // retry after a failure; over UDP and interleaved.
    const struct {
        // The times aim at different stages of the start. Where a stop really lands depends on the
        // machine, so the checks below hold for each stage.
        std::chrono::milliseconds after;
        bool reachable;
        bool fromConsumer;
    } cases[] = {{0ms, true, false},    {2ms, true, false}, {20ms, true, false},  {60ms, true, false},
                 {1500ms, true, false}, {0ms, true, true},  {300ms, false, false}};
    // Summed over all cases, to prove at the end that the port checks had something to check.
    std::size_t setups = 0;
    for (const auto flags : {0u, RTSPClient::Interleaved}) {
        for (const auto& item : cases) {
            const auto first = log.recording->Count();
            {
                // The client lives in this block alone. Once it ends, the test holds no reference,
                // so a missing destructor line means that something inside still does.
                auto client = AdvancedRTSPClient::Make();
                // Longer than the pauses below, so that the unreachable case is stopped while it
                // waits to retry.
                client->SetRetryDelay(zebbase::Time::FromSeconds(5));
                const auto url = camera.Url("main");
                const bool reachable = item.reachable;
                const bool fromConsumer = item.fromConsumer;
                // The client holds its consumer, so a consumer with a shared pointer to the client
                // would keep it alive for good and spoil the count of destructors.
                const std::weak_ptr<AdvancedRTSPClient> weak = client;
                client->Start(
                    [url, reachable] {
                        return std::make_shared<FixedUri>(reachable ? std::optional(url) : std::nullopt, false);
                    },
                    mtVideo | mtAudio, 0xFFFFFFFF, flags,
                    [weak, fromConsumer](const std::uint8_t*, std::uint64_t, std::uint32_t, std::uint32_t,
                                         const zebbase::Time&, const zebbase::Time&, std::uint32_t) {
                        if (const auto self = weak.lock(); self && fromConsumer)
                            self->Stop();
                    });
                // The consumer stops the client at its first call, so here the test waits long
                // enough for packets to come. The Stop that follows then meets a client that is
                // already stopped, which must do no harm.
                std::this_thread::sleep_for(item.fromConsumer ? 1500ms : item.after);
                client->Stop();
            }
            // Teardown goes on after Stop returns, so the log is read after a pause.
            std::this_thread::sleep_for(1500ms);
            const auto records = log.recording->Records();
            const auto context = std::to_string(flags) + " " + std::to_string(item.after.count()) + "ms " +
                                 std::to_string(item.reachable) + std::to_string(item.fromConsumer);
            EXPECT_EQ(CountOf(records, first, "AdvancedRTSPClient::AdvancedRTSPClient()"), 1u) << context;
            EXPECT_EQ(CountOf(records, first, "AdvancedRTSPClient::~AdvancedRTSPClient()"), 1u) << context;
            // Compared with each other and not with a number, since a stop at once or an
            // unreachable camera may leave no inner client at all.
            EXPECT_EQ(CountOf(records, first, "RTSPClient::RTSPClient()"),
                      CountOf(records, first, "RTSPClient::~RTSPClient()"))
                << context;
            std::size_t receivers = 0; // UDP SETUP requests, which one receiver of the session serves
            for (std::size_t i = first; i < records.size(); ++i) {
                const auto& text = records[i].text;
                // Requests over TCP name no client ports, so they drop out here and their cases
                // expect no receiver.
                const auto at = text.find("client_port=");
                if (text.find("Sending Message") != 0 || at == std::string::npos)
                    continue;
                // "client_port=" has 12 characters. In client_port=5004-5005 the first conversion
                // stops at the dash and gives 5004, the second starts after it and gives 5005.
                const auto low = static_cast<std::uint16_t>(std::stoul(text.substr(at + 12)));
                const auto high = static_cast<std::uint16_t>(std::stoul(text.substr(text.find('-', at) + 1)));
                for (auto port = low; port <= high; ++port)
                    EXPECT_FALSE(UdpPortHeldHere(port)) << context << " port " << port;
                ++receivers;
            }
            // A session has one receiver however many SETUP requests it sends, so one destructor
            // line is expected for video and audio together.
            EXPECT_EQ(CountOf(records, first, "RTPReceiver::~RTPReceiver()"), receivers > 0 ? 1u : 0u) << context;
            setups += receivers;
        }
    }
    EXPECT_GT(setups, 4u) << "too few stops came after a SETUP";
}

TEST_F(AdvancedRtspClientTest, ACameraThatRestartsWithAnotherBaseAndSizeYieldsAFailureThenDecodablePictures)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> failures;
    std::string after; // the pictures that came after the failure, as Annex B
    int picturesBefore = 0, picturesAfter = 0;
    std::int64_t farthest = 0; // from the local clock, of a packet after the failure
    // Held by pointer so that the test can end this camera and start another while the client goes
    // on running.
    auto camera = std::make_unique<Camera>();
    const auto port = camera->Port();
    // The client asks for the same address at each attempt, so the second camera has to listen on
    // the first one's port.
    const auto url = camera->Url("main");
    const auto client = AdvancedRTSPClient::Make();
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(200));
    client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF, 0,
                  [&](const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType, std::uint32_t,
                      const zebbase::Time& time, const zebbase::Time&, std::uint32_t result) {
                      const std::scoped_lock lock(mutex);
                      if (result != arPacket) {
                          // The first failure divides the two cameras: pictures before it are just
                          // counted, those after it are gathered for the comparison.
                          failures.push_back(result);
                      } else if (mediaType == mtVideo && size > 12 + 4 * (data[0] & 0x0Fu)) {
                          const bool marker = data[1] & 0x80;
                          if (failures.empty()) {
                              picturesBefore += marker;
                          } else {
                              const auto header = 12 + 4 * (data[0] & 0x0Fu);
                              AppendAnnexB(false, data + header, size - header, after);
                              picturesAfter += marker;
                              // The new camera starts its RTP timestamps from another base. Had
                              // the client kept the old mapping to clock time, the packets' times
                              // would lie far from now.
                              const auto off = (time - zebbase::Time::SystemNow()).ToMilliseconds();
                              // Keeps the largest distance in either direction, so one stray
                              // packet is enough to show.
                              farthest = std::max(farthest, off < 0 ? -off : off);
                          }
                      }
                      changed.notify_all();
                  });
    {
        std::unique_lock lock(mutex);
        // The first stream must be running properly, or the failure later might stem from the
        // start and not from the restart.
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return picturesBefore >= 10; }));
    }
    // Ends the first camera before the second is made. Assigning alone would start the new process
    // while the old one still held the port.
    camera.reset();
    // The new stream has pictures of 160x120, so the decoder needs the new parameter sets; sets
    // kept from the first camera would not decode it.
    camera = std::make_unique<Camera>(R"({"stream": {"rtspPort": )" + port +
                                      R"(}, "profiles": [{"token": "main", "name": "Main", "videoSource": "video1", )"
                                      R"("encoding": "H264", "width": 160, "height": 120}]})");
    // On any other port the client could not find the second camera, and the wait below would just
    // run out.
    ASSERT_EQ(camera->Port(), port);
    {
        std::unique_lock lock(mutex);
        // Allows more time than the first wait, since the loss has to be noticed and the new
        // camera reached by retries.
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return picturesAfter >= 15; }));
    }
    client->Stop();
    std::this_thread::sleep_for(300ms);
    const std::scoped_lock lock(mutex);
    ASSERT_FALSE(failures.empty());
    // Just the first failure is fixed. More may follow, depending on how many retries come before
    // the new camera listens.
    EXPECT_EQ(failures[0], arFailed);
    const auto expected = PictureDigests("-i build/camera-clips/h264-160x120-30s.mkv");
    ASSERT_EQ(expected.size(), 10u);
    // Matching from the first picture shows that nothing of the old stream got in after the
    // failure and that the new one is complete from its start.
    EXPECT_EQ(PictureDigests("-f h264 -i -", after), expected);
    EXPECT_LT(farthest, 2000) << "milliseconds from the local clock";
}

} // namespace
} // namespace ONVIF
