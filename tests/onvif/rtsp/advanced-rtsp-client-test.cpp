#include "onvif/rtsp/advanced-rtsp-client.h"
#include "support/process.h"
#include "support/recording-sink.h"
#include "zebbase/req/request.h"
#include "zebbase/req/runtime-fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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
        m_result = {*m_url, m_nat};
        Succeed();
    }
    std::optional<zebbase::URL> m_url;
    bool m_nat;
};

class Camera {
public:
    explicit Camera(const std::string& scenario = "{}")
        : m_process(test::Python + " tests/onvif/rtsp/stream-camera.py " + test::Quoted(scenario))
    {
        m_port = m_process.ReadLine().value_or("");
    }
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
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> failures;
    int packets = 0, timed = 0, deviceTimed = 0;
    std::uint32_t subTypes = 0;
    std::atomic<int> calls{0};

    AdvancedRTSPClient::Consumer Function()
    {
        return [this](const std::uint8_t* data, std::uint64_t size, std::uint32_t, std::uint32_t subType,
                      const zebbase::Time& time, const zebbase::Time& deviceTime, std::uint32_t result) {
            ++calls;
            const std::scoped_lock lock(mutex);
            if (result == arPacket) {
                EXPECT_TRUE(data && size >= 12);
                ++packets;
                timed += !time.IsUndefined();
                deviceTimed += !deviceTime.IsUndefined();
                subTypes |= subType;
            } else {
                failures.push_back(result);
            }
            changed.notify_all();
        };
    }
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
    for (const auto flags : {0u, RTSPClient::Interleaved}) {
        Consumer consumer;
        const auto client = AdvancedRTSPClient::Make();
        const auto url = camera.Url("main");
        client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF, flags,
                      consumer.Function());
        EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 100 && consumer.deviceTimed > 0; })) << flags;
        client->Stop();
        std::this_thread::sleep_for(300ms);
        const int calls = consumer.calls;
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(consumer.calls, calls) << flags;
        const std::scoped_lock lock(consumer.mutex);
        EXPECT_EQ(consumer.timed, consumer.packets) << flags;
        EXPECT_EQ(consumer.subTypes, std::uint32_t{sstH264 | sstPCMU}) << flags;
        EXPECT_TRUE(consumer.failures.empty())
            << flags << " " << (consumer.failures.empty() ? 0 : consumer.failures[0]);
    }
}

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
                          if (calls++ == 0)
                              client->Stop();
                      });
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
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(200));
    std::atomic<int> asked{0};
    const auto url = camera.Url("sub");
    client->Start(
        [&asked, url] { return std::make_shared<FixedUri>(asked++ == 0 ? std::nullopt : std::optional(url), true); },
        mtVideo, 0xFFFFFFFF, 0, consumer.Function());
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 20; }));
    client->Stop();
    const std::scoped_lock lock(consumer.mutex);
    EXPECT_EQ(consumer.failures, std::vector<std::uint32_t>{arFailed});
    EXPECT_EQ(asked, 2);
}

TEST_F(AdvancedRtspClientTest, ReportsAWrongPasswordAtEveryAttempt)
{
    Camera camera(R"({"stream": {"auth": "digest"}})");
    Consumer consumer;
    const auto client = AdvancedRTSPClient::Make();
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(100));
    client->SetCredentials(L"admin", L"wrong");
    const auto url = camera.Url("main");
    client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo, 0xFFFFFFFF, 0,
                  consumer.Function());
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.failures.size() >= 3; }));
    client->Stop();
    const std::scoped_lock lock(consumer.mutex);
    for (const auto failure : consumer.failures)
        EXPECT_EQ(failure, arAuthentication);
    EXPECT_EQ(consumer.packets, 0);
}

TEST_F(AdvancedRtspClientTest, ALevelZeroLogHoldsNeitherThePasswordNorItsBase64)
{
    zebbase::test::InstalledDispatcher log; // delivers at once, on the thread that logs
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    // The password, "admin:Secr3tPassw0rd" in base64 (Basic), and the password's own base64.
    const std::string secrets[] = {"Secr3tPassw0rd", "YWRtaW46U2VjcjN0UGFzc3cwcmQ", "U2VjcjN0UGFzc3cwcmQ"};
    for (const std::string method : {"basic", "digest"}) {
        Camera camera(R"({"password": "Secr3tPassw0rd", "stream": {"auth": ")" + method + R"("}})");
        for (const auto flags : {0u, RTSPClient::Interleaved}) {
            Consumer consumer;
            const auto client = AdvancedRTSPClient::Make();
            client->SetCredentials(L"admin", L"Secr3tPassw0rd");
            const auto url = camera.Url("main");
            client->Start([url] { return std::make_shared<FixedUri>(url, false); }, mtVideo | mtAudio, 0xFFFFFFFF,
                          flags, consumer.Function());
            EXPECT_TRUE(consumer.WaitFor([&] { return consumer.packets > 20; })) << method << " " << flags;
            client->Stop();
            const std::scoped_lock lock(consumer.mutex);
            EXPECT_TRUE(consumer.failures.empty()) << method << " " << flags;
        }
    }
    ASSERT_GT(log.recording->Count(), 0u) << "the client logged nothing at level 0";
    for (const auto& record : log.recording->Records())
        for (const auto& secret : secrets)
            EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
}

} // namespace
} // namespace ONVIF
