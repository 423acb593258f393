// The end of a proxy's connection to the simulated camera: a state change that is being told when Disconnect comes is
// told in full before the end, no state follows the end, and neither side waits on the other for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "onvif/session/camera.h"
#include "onviftqv/device-proxy-internal.h"
#include "zebbase/req/thread-pool.h"

namespace onviftqv {
namespace {

using namespace std::chrono_literals;

// What a listener heard, in order: each state, and crDisconnected for the end.
class Recorder : public DeviceProxyEvents {
public:
    void OnDisconnected() override { Add(crDisconnected); }
    void OnConnectionState(ConnectResultEnum state) override { Add(state); }

    std::vector<ConnectResultEnum> Heard()
    {
        const std::scoped_lock lock(m_mutex);
        return m_heard;
    }

protected:
    void Add(ConnectResultEnum heard)
    {
        const std::scoped_lock lock(m_mutex);
        m_heard.push_back(heard);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ConnectResultEnum> m_heard;
};

// Keeps the first state change in its call until it hears the end, or for two seconds when the end waits for the
// change to be told.
class Holder : public Recorder {
public:
    void OnConnectionState(ConnectResultEnum state) override
    {
        Add(state);
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 2s, [&] { return m_heard.back() == crDisconnected; });
    }

    bool WaitUntilHolding()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return !m_heard.empty(); });
    }
};

class Connection : public testing::Test {
protected:
    void SetUp() override
    {
        zebbase::AsyncRuntime::AddInstanceRef();
        zebbase::AsyncRuntime::Startup();
    }
    void TearDown() override
    {
        zebbase::AsyncRuntime::Shutdown();
        zebbase::AsyncRuntime::ReleaseInstanceRef();
    }
};

TEST_F(Connection, TellsAStateChangeUnderWayBeforeTheEndAndNoneAfterIt)
{
    const ONVIF::test::Camera camera;
    const auto connection = std::make_shared<DeviceProxyInternal>();
    const auto holder = std::make_shared<Holder>();
    const auto recorder = std::make_shared<Recorder>();
    connection->Register(holder);
    connection->Register(recorder); // told after the holder, so it hears the state once the holder lets go

    // The first state of the connection is told as it starts to follow the camera's state.
    auto connecting =
        std::async(std::launch::async, [&] { return connection->Connect(zebbase::URL::Parse(camera.Url())); });
    ASSERT_TRUE(holder->WaitUntilHolding());
    auto ending = std::async(std::launch::async, [&] { connection->Disconnect(); });
    ASSERT_EQ(ending.wait_for(20s), std::future_status::ready) << "Disconnect returns";
    ASSERT_EQ(connecting.wait_for(20s), std::future_status::ready) << "Connect returns";

    EXPECT_EQ(recorder->Heard(), (std::vector{crConnected, crDisconnected}));
    EXPECT_EQ(connection->GetDevice(), nullptr);
}

} // namespace
} // namespace onviftqv
