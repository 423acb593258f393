// What a host may do at the worst moment, over UDP and over TCP, against GStreamer's RTSP server behind the simulated
// camera: stop, disconnect and let go from inside a frame event, race starts and stops, stop what never started,
// keep a live stream past its data stream, and end a Connect that waits on a silent camera. Nothing hangs or
// crashes, and the proxy works afterwards.
#include <future>
#include <thread>

#include "dll-fixture.h"
#include "onvif/session/camera.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

enum class Transport { Udp, Tcp };

// The events of a data stream, by dispatch id.
class StreamEvents : public comkit::FreeThreadedObject<StreamEvents, WithoutTypeInfo<IDispatch>>,
                     public Received<DISPID> {
public:
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!IsEqualIID(iid, DIID_IDataStreamEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Add(id);
        return S_OK;
    }
};

class Misuse : public Dll, public testing::WithParamInterface<Transport> {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        Start();
    }

    Watched Watch() { return Dll::Watch(m_camera.Url(), GetParam() == Transport::Tcp ? 1 : 0); }

    // Whether the sink's count stays where it is for a while: nothing more arrives.
    static bool StaysStill(ItemSink& sink)
    {
        std::this_thread::sleep_for(300ms); // what was under way when the stream stopped may still come
        const auto stopped = sink.WaitFor(0);
        return sink.WaitFor(stopped + 1, 700ms) == stopped;
    }

    // A new stream of a new connection runs: the proxy is as good as before.
    void AStreamRunsAfterwards()
    {
        const auto w = Watch();
        ASSERT_TRUE(w.live);
        ASSERT_EQ(w.live->Start(), S_OK);
        EXPECT_GE(w.sink->WaitFor(3), 3u);
        EXPECT_EQ(w.live->Stop(), S_OK);
        EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
    }

    Camera m_camera{"{\"stream\": {\"rtsp\": true}}"};
};

TEST_P(Misuse, AStopInsideAFrameEventEndsTheStream)
{
    const auto w = Watch();
    ASSERT_TRUE(w.live);
    w.sink->Inside([&] { EXPECT_EQ(w.live->Stop(), S_OK); });
    ASSERT_EQ(w.live->Start(), S_OK);
    ASSERT_GE(w.sink->WaitFor(1), 1u);
    EXPECT_TRUE(StaysStill(*w.sink));
    EXPECT_EQ(w.live->RequestKeyFrame(), E_UNEXPECTED) << "stopped";
    const auto before = w.sink->WaitFor(0);
    ASSERT_EQ(w.live->Start(), S_OK);
    EXPECT_GE(w.sink->WaitFor(before + 3), before + 3) << "the stream starts again";
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
}

TEST_P(Misuse, ADisconnectInsideAFrameEventLeavesTheStopToTheHost)
{
    const auto w = Watch();
    ASSERT_TRUE(w.live);
    const auto events = comkit::Make<StreamEvents>();
    Advise(w.stream.Get(), DIID_IDataStreamEvents, static_cast<IDispatch*>(events.Get()));
    w.sink->Inside([&] { EXPECT_EQ(w.c.proxy->Disconnect(), S_OK); });
    ASSERT_EQ(w.live->Start(), S_OK);
    ASSERT_GE(w.sink->WaitFor(1), 1u);
    EXPECT_EQ(w.c.sink->WaitFor(1), std::vector<LONG>{crDisconnected});
    const auto told = events->WaitFor(1);
    EXPECT_NE(std::find(told.begin(), told.end(), 1), told.end()) << "event 1: the proxy disconnected";
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_TRUE(StaysStill(*w.sink));
    AStreamRunsAfterwards();
}

// The host stops the stream and lets go of everything it held of it from inside the event: the data stream ends on
// the pool thread once the event has returned.
TEST_P(Misuse, TheLastReleaseInsideAFrameEventEndsTheDataStream)
{
    auto w = Watch();
    ASSERT_TRUE(w.live);
    const auto live = w.live;
    ASSERT_EQ(Alive(L"onviftqv::DataStream"), 1u);
    std::promise<void> released;
    w.sink->Inside([&] {
        w.live->Stop();
        w.live.Reset();
        w.stream.Reset();
        released.set_value();
    });
    ASSERT_EQ(live->Start(), S_OK);
    ASSERT_EQ(released.get_future().wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(StaysStill(*w.sink));
    EXPECT_EQ(Alive(L"onviftqv::DataStream"), 0u) << "neither the host's core nor the client holds it";
    EXPECT_EQ(live->Start(), E_UNEXPECTED);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
    AStreamRunsAfterwards();
}

TEST_P(Misuse, StartsAndStopsRacingOnSeveralThreadsLeaveNothingRunning)
{
    const auto w = Watch();
    ASSERT_TRUE(w.live);
    const auto companion = Live(w.stream.Get(), 1);
    EXPECT_EQ(w.live->Stop(), S_OK) << "a stop before any start does nothing";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            const auto& mine = t % 2 ? w.live : companion;
            for (int n = 0; n < 10; ++n) {
                mine->Start();
                mine->Stop();
                mine->Stop(); // unpaired, and ignored
            }
            CoUninitialize();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(w.live->RequestKeyFrame(), E_UNEXPECTED) << "every start was stopped";
    EXPECT_EQ(companion->RequestKeyFrame(), E_UNEXPECTED);
    EXPECT_TRUE(StaysStill(*w.sink)) << "nothing runs";
    const auto before = w.sink->WaitFor(0);
    ASSERT_EQ(w.live->Start(), S_OK);
    EXPECT_GE(w.sink->WaitFor(before + 3), before + 3) << "a start after the race runs";
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_TRUE(StaysStill(*w.sink)) << "one stop ends it";
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
}

// A live stream that the host keeps after its data stream has gone, unstarted or after its last stop, answers
// E_UNEXPECTED and starts nothing.
TEST_P(Misuse, ALiveStreamOutlivesItsDataStream)
{
    auto w = Watch();
    ASSERT_TRUE(w.live);
    auto idle = ProfileStream(w.c, 2);
    const auto orphan = Live(idle.Get(), 0);
    idle.Reset();
    ASSERT_EQ(w.live->Start(), S_OK);
    w.stream.Reset();
    ASSERT_GE(w.sink->WaitFor(3), 3u) << "a started stream lives until its last stop";
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_TRUE(StaysStill(*w.sink));
    for (IOpenLiveStream2* kept : {orphan.Get(), w.live.Get()}) {
        EXPECT_EQ(kept->Start(), E_UNEXPECTED);
        EXPECT_EQ(kept->Stop(), E_UNEXPECTED);
        EXPECT_EQ(kept->RequestKeyFrame(), E_UNEXPECTED);
        GUID kind{};
        EXPECT_EQ(kept->GetKind(&kind), S_OK);
    }
    EXPECT_TRUE(StaysStill(*w.sink));
    EXPECT_EQ(Alive(L"onviftqv::DataStream"), 0u);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Transports, Misuse, testing::Values(Transport::Udp, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::Udp ? "Udp" : "Tcp";
                         });

// A Connect that waits on a camera which never answers ends, with result 5, when the host disconnects the proxy or
// shuts the core down meanwhile.
TEST_F(Dll, AConnectWaitingOnASilentCameraEndsOnDisconnectAndOnShutdown)
{
    Camera silent("{\"behaviour\": [{\"operation\": \"*\", \"action\": \"delay\", \"seconds\": 100}]}");
    Camera camera;
    for (const bool shutdown : {false, true}) {
        Start();
        const auto connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
        auto waiting = std::async(std::launch::async, [&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            const auto result = ConnectTo(connect.Get(), silent.Url());
            CoUninitialize();
            return result;
        });
        EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout) << "the camera is silent";
        if (shutdown)
            EXPECT_EQ(m_core->Shutdown(), S_OK);
        else
            EXPECT_EQ(connect.As<IDeviceProxy>()->Disconnect(), S_OK);
        ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << (shutdown ? "Shutdown" : "Disconnect");
        EXPECT_EQ(waiting.get(), crNotConnected);
        Start();
        EXPECT_EQ(ConnectTo(connect.Get(), camera.Url()), crConnected) << "the next Connect works";
        EXPECT_EQ(m_core->Shutdown(), S_OK);
    }
}

} // namespace
} // namespace onviftqv::test
