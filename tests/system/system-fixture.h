// The whole system under test: the DLL loaded as the host has it, the simulated camera with GStreamer's RTSP server
// behind it, on ports that stay the same when the camera is killed and started again, and the host's sinks for the
// frames and the connection states of one H.264 stream.
#pragma once

#include <winsock2.h>

#include <optional>

#include "onvif/session/camera.h"
#include "onviftqv/dll-fixture.h"

namespace onviftqv::test {

using ONVIF::test::Camera;

// A loopback TCP port that nobody listened on a moment ago.
inline int FreePort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    int size = sizeof address;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const bool bound = bind(probe, name, size) == 0 && getsockname(probe, name, &size) == 0;
    closesocket(probe);
    WSACleanup();
    return bound ? ntohs(address.sin_port) : 0;
}

// One frame as the host's sink received it: its kind and the time of its picture on the host's clock.
struct Frame {
    ULONG kind;
    LONGLONG ticks;
    ULONG ticksPerMs;
};

constexpr ULONG kKeyFrame = 1;
constexpr ULONG kAfterLoss = 0x10000; // the frame follows a gap in the stream

// Keeps every frame that reaches a live stream's sink.
class FrameSink : public comkit::FreeThreadedObject<FrameSink, IOpenLiveStreamEvents2>, public Received<Frame> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        Ptr<IStreamItem> item;
        LONG count = 0;
        if (!items || FAILED(items->Count(&count)) || count != 1 || FAILED(items->Item(1, item.Put())) || !item)
            return E_INVALIDARG;
        Frame frame{};
        ULONG uncertainty = 0;
        item->GetFrameKind(&frame.kind);
        if (const auto timed = item.As<IStreamItem4>())
            timed->GetSecondTicks(&frame.ticks, &frame.ticksPerMs, &uncertainty);
        Add(frame);
        return S_OK;
    }
};

// The connection states that a data stream fires (event 3).
using StreamStateSink = EventSink<DIID_IDataStreamEvents, LONG, 3>;

// How the camera starts: the password that it wants, how its streams ask for it, what it does wrong, and what becomes
// of its RTP.
struct CameraSettings {
    std::string password = "secret";
    std::string streamAuth = "digest";
    std::string behaviour = "[]";
    std::string packets = "null";
};

enum class Transport { Udp, Tcp };

class SystemTest : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        Start();
        m_rtspPort = FreePort();
        ASSERT_NE(m_rtspPort, 0);
    }
    void TearDown() override
    {
        if (m_live)
            m_live->Stop();
        if (m_connection.proxy)
            m_connection.proxy->Disconnect();
        m_live.Reset();
        m_stream.Reset();
        m_connection = {};
        Dll::TearDown();
    }

    // One H.264 profile without audio, on a camera that wants HTTP Digest for its services.
    std::string Scenario(const CameraSettings& settings) const
    {
        return "{\"port\": " + (m_port ? std::to_string(m_port) : std::string("null")) +
               ", \"auth\": [\"digest\"], \"password\": \"" + settings.password +
               "\", \"behaviour\": " + settings.behaviour + ", \"stream\": {\"rtsp\": true, \"auth\": \"" +
               settings.streamAuth + "\", " + "\"rtspPort\": " + std::to_string(m_rtspPort) +
               ", \"packets\": " + settings.packets + "}, " +
               "\"profiles\": [{\"token\": \"main\", \"name\": \"Main\", \"videoSource\": \"video1\", " +
               "\"encoding\": \"H264\", \"width\": 320, \"height\": 240}]}";
    }

    // A camera killed before, if any, comes back on the same ports.
    void StartCamera(const CameraSettings& settings = {})
    {
        m_camera.reset();
        m_camera.emplace(Scenario(settings));
        ASSERT_FALSE(m_camera->PlainUrl().empty()) << "the camera did not start";
        if (m_port == 0)
            m_port = m_camera->Port();
        ASSERT_EQ(m_camera->Port(), m_port);
    }
    void KillCamera() { m_camera.reset(); }

    // The unicast video of the camera's profile.
    Ptr<IDataStream> MakeStream(IDeviceProxy* proxy, Transport transport)
    {
        Ptr<IVideoInputs> inputs;
        Ptr<IVideoProfiles> profiles;
        Ptr<IVideoProfile> profile;
        Ptr<IDataStream> stream;
        EXPECT_EQ(proxy->get_VideoInputs(inputs.Put()), S_OK);
        if (!inputs)
            return stream;
        const auto input = ItemOf<IVideoInput>(inputs.Get(), 1).As<IVideoInput3>();
        EXPECT_EQ(input.As<IVideoInputWithProfiles>()->get_VideoProfiles(profiles.Put()), S_OK);
        EXPECT_EQ(profiles->get_Item(1, profile.Put()), S_OK);
        const auto config = Create<IVideoDataStreamConfig>(CLSID_VideoDataStreamConfig);
        EXPECT_EQ(config->put_PreferUnicast(VARIANT_TRUE), S_OK);
        EXPECT_EQ(config->put_Profile(profile.Get()), S_OK);
        if (transport == Transport::Tcp) {
            EXPECT_EQ(config->put_Protocol(1), S_OK);
        }
        EXPECT_EQ(input->GetStream(config.Get(), stream.Put()), S_OK);
        return stream;
    }

    // Connects and starts the stream, with sinks for its frames and states.
    void StartStream(Transport transport)
    {
        m_connection = Connect(m_camera->Url("admin", m_hostPassword));
        ASSERT_EQ(m_connection.result, crConnected);
        m_stream = MakeStream(m_connection.proxy.Get(), transport);
        ASSERT_TRUE(m_stream);
        Advise(m_stream.Get(), DIID_IDataStreamEvents, static_cast<IDispatch*>(m_streamStates.Get()));
        m_live = Live(m_stream.Get(), 0);
        ASSERT_TRUE(m_live);
        Advise(m_live.Get(), IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(m_frames.Get()));
        ASSERT_EQ(m_live->Start(), S_OK);
    }

    std::vector<Frame> Frames() { return m_frames->WaitFor(0, 0ms); }

    // Waits, within the limit, until the test holds for what the sink has received; gives that.
    template <class Value, class Test>
    static std::vector<Value> WaitUntil(Received<Value>& sink, Test test, std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        auto values = sink.WaitFor(0, 0ms);
        while (!test(values) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            values = sink.WaitFor(0, 0ms);
        }
        return values;
    }

    // The calls of an operation, or all calls, that the camera answered with this HTTP status.
    std::size_t Answered(const std::string& operation, int status) const
    {
        std::size_t count = 0;
        for (const auto& line : m_camera->Calls(operation))
            count += Camera::Field(line, "status") == std::to_string(status);
        return count;
    }

    std::string m_hostPassword = "secret"; // the password in the URL that the host connects with
    int m_port = 0;
    int m_rtspPort = 0;
    std::optional<Camera> m_camera;
    Connection m_connection;
    Ptr<IDataStream> m_stream;
    Ptr<IOpenLiveStream2> m_live;
    Ptr<FrameSink> m_frames = comkit::Make<FrameSink>();
    Ptr<StreamStateSink> m_streamStates = comkit::Make<StreamStateSink>();
};

} // namespace onviftqv::test
