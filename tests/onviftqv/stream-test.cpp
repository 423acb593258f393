// Data streams through the DLL: their settings, their live streams' counts, and the frames of GStreamer's RTSP
// server behind the simulated camera.
#include <atomic>
#include <thread>

#include "dll-fixture.h"
#include "onvif/session/camera.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

// The sink must report this media type for the frames of JpegStream, which shows that the
// profile's own encoding reaches the host.
const GUID kJpeg = {0x205F8E46, 0xF735, 0x4A69, {0x95, 0x4F, 0x8F, 0x1A, 0x06, 0xF1, 0xBF, 0x77}};

class Streams : public Dll {
protected:
    // Each test here finds the core already running. A test that shuts it down and goes on to
    // connect must call Start() again itself.
    void SetUp() override
    {
        Dll::SetUp();
        Start();
    }

    // A unicast stream of the camera's JPEG profile, whose encoder costs the camera least.
    Ptr<IDataStream> JpegStream(const Connection& c) { return ProfileStream(c, 2); }

    void DeliverFramesFromTheFirstStartToTheLastStop(const Camera& camera);
    void ShutDownWithAStreamRunning(const Camera& camera);
};

// One camera's RTSP server serves the three steps in turn: the server's encoders are what loads the machine.
void Streams::DeliverFramesFromTheFirstStartToTheLastStop(const Camera& camera)
{
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto stream = JpegStream(c);
    ASSERT_TRUE(stream);
    EXPECT_EQ(m_hostCore->DataStreams(), 1u) << "the host's core was given the stream";

    const auto video = Live(stream.Get(), 0);
    const auto companion = Live(stream.Get(), 1);
    const auto sink = comkit::Make<ItemSink>();
    // The sink is attached before the first start, so that the count covers the run from its first
    // frame.
    Advise(video.Get(), sink.Get());
    EXPECT_EQ(video->RequestKeyFrame(), E_UNEXPECTED) << "not started";
    EXPECT_EQ(video->Stop(), S_OK) << "an unpaired stop does nothing";
    ASSERT_EQ(video->Start(), S_OK);
    // The second live stream is started so that its stop can be seen not to end the first one's
    // run: frames must go on until the last of the two has stopped.
    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_GE(sink->WaitFor(10), 10u);
    EXPECT_TRUE(IsEqualGUID(sink->Media(), kJpeg));
    EXPECT_EQ(video->RequestKeyFrame(), S_OK);
    EXPECT_EQ(companion->Stop(), S_OK);
    // WaitFor(0) serves as a reading of the count so far. If it gives 12, the next line asks for
    // 17 but passes from 13, so a slow machine that delivers a single further frame doesn't fail
    // the test.
    const auto before = sink->WaitFor(0);
    EXPECT_GT(sink->WaitFor(before + 5), before) << "the video live stream still runs";
    LONG state = 0;
    EXPECT_EQ(Ptr<IDataStream>(stream).As<IDataStream2>()->get_ConnectionState(&state), S_OK);
    EXPECT_EQ(state, crConnected);
    EXPECT_EQ(video->Stop(), S_OK);
    // The first pause lets frames that were on their way at the stop arrive before the count is
    // read. The second is the time in which the count may not change.
    std::this_thread::sleep_for(300ms);
    const auto stopped = sink->WaitFor(0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink->WaitFor(0), stopped) << "nothing arrives after the last stop";
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

TEST_F(Streams, KeepTheirSettingsRulesAndAnswerForTheirLiveStreams)
{
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto input = FirstInput(c);
    // CreateStream gives a stream whose protocol and multicast can be set. GetStream, called with
    // a null configuration, gives one that refuses each setting tried below with E_UNEXPECTED.
    Ptr<IDataStream> free, fixed;
    ASSERT_EQ(input->CreateStream(free.Put()), S_OK);
    ASSERT_EQ(input->GetStream(nullptr, fixed.Put()), S_OK);

    VARIANT_BOOL multicast = VARIANT_FALSE;
    EXPECT_EQ(fixed->get_Multicast(&multicast), S_OK);
    EXPECT_EQ(multicast, VARIANT_TRUE) << "a default configuration means multicast";
    EXPECT_EQ(fixed->put_Protocol(0), E_UNEXPECTED);
    EXPECT_EQ(fixed->put_Multicast(VARIANT_FALSE), E_UNEXPECTED);
    EXPECT_EQ(fixed->put_Encoder(0), E_UNEXPECTED);
    EXPECT_EQ(free->put_Encoder(0), E_NOTIMPL);
    EXPECT_EQ(free->put_Protocol(2), E_INVALIDARG);
    // Multicast and protocol 1 exclude each other whichever is set first, so the order of these
    // calls matters: multicast is on when protocol 1 is refused, must go off before it is
    // accepted, and is then refused in its turn.
    EXPECT_EQ(free->put_Multicast(VARIANT_TRUE), S_OK);
    EXPECT_EQ(free->put_Protocol(1), E_INVALIDARG) << "no TCP for multicast";
    EXPECT_EQ(free->put_Multicast(VARIANT_FALSE), S_OK);
    EXPECT_EQ(free->put_Protocol(1), S_OK);
    EXPECT_EQ(free->put_Multicast(VARIANT_TRUE), E_INVALIDARG);
    LONG value = 0;
    EXPECT_EQ(free->get_Volume(&value), E_NOTIMPL) << "video has no volume";
    EXPECT_EQ(free->get_MediaType(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(free->get_Coding(nullptr), E_POINTER);

    const auto streams = free.As<IOpenDataStream3>();
    // The pointer starts as a non-null dummy, so the null found afterwards must have been written
    // by GetLiveStream.
    IUnknown* live = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(streams->GetLiveStream(2, &live), S_FALSE);
    EXPECT_EQ(live, nullptr);
    EXPECT_EQ(streams->GetLiveStream(0, nullptr), E_POINTER);
    Ptr<ICameraController> controller;
    EXPECT_EQ(free->QueryInterface(__uuidof(ICameraController), controller.PutVoid()), S_OK);

    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

void Streams::ShutDownWithAStreamRunning(const Camera& camera)
{
    // The first round shuts the core down under a running stream and starts it again. The second
    // shows that a new connection then delivers frames, ends in the ordinary way and returns,
    // which leaves the core running.
    for (const bool first : {true, false}) {
        const auto w = Watch(camera.Url());
        ASSERT_TRUE(w.live);
        ASSERT_EQ(w.live->Start(), S_OK);
        ASSERT_GE(w.sink->WaitFor(3), 3u) << (first ? "before" : "after a new start");
        if (!first) {
            EXPECT_EQ(w.live->Stop(), S_OK);
            EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
            return;
        }
        ASSERT_EQ(m_core->Shutdown(), S_OK) << "with the stream running";
        // No pause comes before this reading, unlike after the last Stop above: once Shutdown has
        // returned, not one more frame may arrive.
        const auto stopped = w.sink->WaitFor(0);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(w.sink->WaitFor(0), stopped);
        EXPECT_EQ(w.live->Start(), E_UNEXPECTED) << "while the core is stopped";
        EXPECT_EQ(w.live->Stop(), S_OK) << "the host's stop after the shutdown";
        ConnectResultEnum state{};
        EXPECT_EQ(w.c.proxy->get_ConnectionState(&state), S_OK);
        EXPECT_EQ(state, crDisconnected);
        // The new start comes last, because the checks above need the core stopped.
        Start();
    }
}

TEST_F(Streams, RunFromTheFirstStartToTheLastStopAndThroughAShutdown)
{
    Camera camera("{\"stream\": {\"rtsp\": true}}");
    // The order is free of leftovers, since this step disconnects its own proxy and the next one
    // makes new connections.
    DeliverFramesFromTheFirstStartToTheLastStop(camera);
    ShutDownWithAStreamRunning(camera);
}

// The host may start and stop a live stream on one thread while another shuts the proxy down: each Start either runs,
// and is then ended by its Stop or the shut-down, or loses and says so; none reaches the network after the runtime has
// gone, and no picture comes after the shut-down. A shut-down disconnects the stream's device, so each round has its
// own connection.
TEST_F(Streams, StartAndStopWhileTheProxyShutsDownOnAnotherThread)
{
    Camera camera("{\"stream\": {\"rtsp\": true}}");
    std::size_t started = 0;
    for (int round = 0; round < 10; ++round) {
        // SetUp has started the core for round 0, and each round ends with it shut down.
        if (round > 0)
            Start();
        const auto w = Watch(camera.Url());
        ASSERT_TRUE(w.live);
        std::thread host([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // The delay is 0, 10, 20 or 30 ms, so round 5 waits 10 ms. This moves the shut-down to
            // different points of the loop below.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (round % 4)));
            EXPECT_EQ(m_core->Shutdown(), S_OK);
            CoUninitialize();
        });
        // The loop has no limit of its own: it ends when a Start fails, which the shut-down brings
        // about. A Stop must give S_OK even if the shut-down has already ended its run.
        for (HRESULT result = S_OK; result == S_OK;) {
            result = w.live->Start();
            EXPECT_TRUE(result == S_OK || result == E_UNEXPECTED) << std::hex << result;
            if (result == S_OK) {
                ++started;
                EXPECT_EQ(w.live->Stop(), S_OK);
            }
        }
        // The join makes sure that Shutdown has returned before the count is read. It must also
        // come before the round's variables go, since the thread holds references to them.
        host.join();
        const auto stopped = w.sink->WaitFor(0);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(w.sink->WaitFor(0), stopped) << "a run outlived the shut-down of round " << round;
        EXPECT_EQ(w.live->Start(), E_UNEXPECTED);
        EXPECT_EQ(w.live->Stop(), S_OK);
    }
    // If the shut-down won in every round, the loop's checks would pass without any run having
    // been ended by it or by a Stop.
    EXPECT_GT(started, 0u) << "no Start came before a shut-down";
}

TEST_F(Streams, AreUnexpectedWhileTheCoreIsStopped)
{
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    // The input is fetched while the core runs, so that the failure below is that of CreateStream
    // alone.
    const auto input = FirstInput(c);
    ASSERT_EQ(m_core->Shutdown(), S_OK);
    Ptr<IDataStream> stream;
    EXPECT_EQ(input->CreateStream(stream.Put()), E_UNEXPECTED);
    EXPECT_FALSE(stream);
    ConnectResultEnum state{};
    EXPECT_EQ(c.proxy->get_ConnectionState(&state), S_OK);
    EXPECT_EQ(state, crDisconnected) << "the shutdown disconnected the proxy";
    Start();
    EXPECT_EQ(Connect(camera.Url()).result, crConnected) << "a new start connects again";
}

} // namespace
} // namespace onviftqv::test
