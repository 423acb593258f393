// Data streams through the DLL: their settings, their live streams' counts, and the frames of GStreamer's RTSP
// server behind the simulated camera.
#include <atomic>
#include <thread>

#include "dll-fixture.h"
#include "onvif/session/camera.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

const GUID kJpeg = {0x205F8E46, 0xF735, 0x4A69, {0x95, 0x4F, 0x8F, 0x1A, 0x06, 0xF1, 0xBF, 0x77}};

class Streams : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        Start();
    }

    // A unicast stream of the camera's JPEG profile, whose encoder costs the camera least.
    Ptr<IDataStream> JpegStream(const Connection& c)
    {
        const auto input = FirstInput(c);
        Ptr<IVideoProfiles> profiles;
        EXPECT_EQ(input.As<IVideoInputWithProfiles>()->get_VideoProfiles(profiles.Put()), S_OK);
        Ptr<IVideoProfile> profile;
        EXPECT_EQ(profiles->get_Item(2, profile.Put()), S_OK);
        BSTR token = nullptr;
        EXPECT_EQ(profile->get_Token(&token), S_OK);
        EXPECT_STREQ(token, L"sub");
        SysFreeString(token);
        const auto config = Create<IVideoDataStreamConfig>(CLSID_VideoDataStreamConfig);
        EXPECT_EQ(config->put_PreferUnicast(VARIANT_TRUE), S_OK);
        EXPECT_EQ(config->put_Profile(profile.Get()), S_OK);
        Ptr<IDataStream> stream;
        EXPECT_EQ(input->GetStream(config.Get(), stream.Put()), S_OK);
        return stream;
    }

    void DeliverFramesFromTheFirstStartToTheLastStop(const Camera& camera);
    void RaceStartsAndStops(const Camera& camera);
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
    Advise(video.Get(), sink.Get());
    EXPECT_EQ(video->RequestKeyFrame(), E_UNEXPECTED) << "not started";
    EXPECT_EQ(video->Stop(), S_OK) << "an unpaired stop does nothing";
    ASSERT_EQ(video->Start(), S_OK);
    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_GE(sink->WaitFor(10), 10u);
    EXPECT_TRUE(IsEqualGUID(sink->Media(), kJpeg));
    EXPECT_EQ(video->RequestKeyFrame(), S_OK);
    EXPECT_EQ(companion->Stop(), S_OK);
    const auto before = sink->WaitFor(0);
    EXPECT_GT(sink->WaitFor(before + 5), before) << "the video live stream still runs";
    LONG state = 0;
    EXPECT_EQ(Ptr<IDataStream>(stream).As<IDataStream2>()->get_ConnectionState(&state), S_OK);
    EXPECT_EQ(state, crConnected);
    EXPECT_EQ(video->Stop(), S_OK);
    std::this_thread::sleep_for(300ms);
    const auto stopped = sink->WaitFor(0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink->WaitFor(0), stopped) << "nothing arrives after the last stop";
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

void Streams::RaceStartsAndStops(const Camera& camera)
{
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto stream = JpegStream(c);
    ASSERT_TRUE(stream);
    const auto live = Live(stream.Get(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int n = 0; n < 10; ++n) {
                live->Start();
                live->Stop();
                live->Stop(); // unpaired, and ignored
            }
            CoUninitialize();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(live->RequestKeyFrame(), E_UNEXPECTED) << "every start was stopped";
    LONG state = 0;
    EXPECT_EQ(stream.As<IDataStream2>()->get_ConnectionState(&state), S_OK);
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

TEST_F(Streams, KeepTheirSettingsRulesAndAnswerForTheirLiveStreams)
{
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto input = FirstInput(c);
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
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto stream = JpegStream(c);
    ASSERT_TRUE(stream);
    const auto live = Live(stream.Get(), 0);
    const auto sink = comkit::Make<ItemSink>();
    Advise(live.Get(), sink.Get());
    ASSERT_EQ(live->Start(), S_OK);
    ASSERT_GE(sink->WaitFor(3), 3u);
    ASSERT_EQ(m_core->Shutdown(), S_OK) << "with the stream running";
    const auto stopped = sink->WaitFor(0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink->WaitFor(0), stopped);
    EXPECT_EQ(live->Stop(), S_OK) << "the host's stop after the shutdown";
    Start();
    EXPECT_EQ(Connect(camera.Url()).result, crConnected) << "a new start connects again";
}

TEST_F(Streams, RunFromTheFirstStartToTheLastStopThroughRacesAndShutdowns)
{
    Camera camera("{\"stream\": {\"rtsp\": true}}");
    DeliverFramesFromTheFirstStartToTheLastStop(camera);
    ShutDownWithAStreamRunning(camera);
    RaceStartsAndStops(camera);
}

TEST_F(Streams, AreUnexpectedWhileTheCoreIsStopped)
{
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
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
