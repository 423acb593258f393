// What the host sees at its boundary with the proxy: its own objects for the data streams it is handed, the companion
// records of the video frames, the key-frame requests and the log lines of a stream, the camera controller's repeated
// move, and events that reach a host thread of a single-threaded apartment after it let go of their objects.
#include <cmath>
#include <string>

#include "dll-fixture.h"
#include "onvif/session/camera.h"
#include "support/process.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

GUID Id(const wchar_t* text)
{
    GUID id{};
    EXPECT_EQ(IIDFromString(text, &id), S_OK) << "a GUID's text";
    return id;
}

// The peer of tests/onviftqv/jitter-peer.py, sending that many frames of the codec without jitter, and a camera
// whose streams it serves.
struct Peer {
    Peer(const std::string& codec, int frames, const std::string& scenario = {})
        : process(::test::Python + " tests/onviftqv/jitter-peer.py " + codec + " " + std::to_string(frames) + " 0 0 0")
    {
        const auto port = process.ReadLine();
        camera = std::make_unique<Camera>("{\"stream\": {\"port\": " + port.value_or("0") + "}" + scenario + "}");
    }
    ::test::Process process;
    std::unique_ptr<Camera> camera;
};

// The companion records that reach a live stream: their media identifier and their bytes.
class RecordSink : public comkit::FreeThreadedObject<RecordSink, IOpenLiveStreamEvents2>,
                   public Received<std::vector<BYTE>> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        Ptr<IStreamItem> item;
        Ptr<IUnknown> payload;
        GUID media{};
        if (FAILED(items->Item(1, item.Put())) || FAILED(item->GetMediaId(&media)) ||
            FAILED(item->GetPayload(payload.Put())) || !payload)
            return E_INVALIDARG;
        if (!IsEqualGUID(media, Id(L"{24A40526-5830-42D3-AFAA-0CC404CABB0F}"))) {
            Add({});
            return S_OK;
        }
        // The payload is a buffer of the host's own, which it handed out as IUnknown.
        Ptr<IOpenBufferReader> reader;
        if (FAILED(static_cast<IOpenBuffer*>(payload.Get())->GetReader(reader.Put())) || !reader)
            return E_FAIL;
        std::vector<BYTE> bytes(64);
        LONG read = 0;
        reader->Read(bytes.data(), static_cast<LONG>(bytes.size()), &read);
        bytes.resize(static_cast<std::size_t>(std::max(read, 0L)));
        Add(std::move(bytes));
        return S_OK;
    }
};

class Boundary : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        Start();
    }

    std::vector<std::string> LogLines(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const auto& line : m_log->Lines()) {
            std::string narrow(line.begin(), line.end());
            if (narrow.starts_with(prefix))
                lines.push_back(std::move(narrow));
        }
        return lines;
    }

    // Waits until the camera has had at least that many calls of the operation, and a little longer.
    static std::size_t CallsAfter(const Camera& camera, const std::string& operation, std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (camera.Calls(operation).size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(500ms);
        return camera.Calls(operation).size();
    }
};

TEST_F(Boundary, EveryNewStreamIsHandedToTheHostAndTheHostsObjectGoesOut)
{
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto input = FirstInput(c);
    Ptr<IAudioInputs> audioInputs;
    ASSERT_EQ(c.proxy->get_AudioInputs(audioInputs.Put()), S_OK);
    const auto audio = ItemOf<IAudioInput>(audioInputs.Get(), 1);
    ASSERT_TRUE(input && audio);

    const struct {
        const char* maker;
        std::function<HRESULT(IDataStream**)> make;
        bool kept; // the input's default stream, made once
    } makers[] = {
        {"CreateStream", [&](IDataStream** out) { return input->CreateStream(out); }, false},
        {"Stream", [&](IDataStream** out) { return input->get_Stream(out); }, true},
        {"GetStream", [&](IDataStream** out) { return input->GetStream(nullptr, out); }, false},
        {"audio CreateStream", [&](IDataStream** out) { return audio->CreateStream(out); }, false},
        {"audio Stream", [&](IDataStream** out) { return audio->get_Stream(out); }, true},
    };
    for (const auto& [maker, make, kept] : makers) {
        Ptr<IDataStream> stream;
        ASSERT_EQ(make(stream.Put()), S_OK) << maker;
        const bool hosts = m_hostCore->Made(stream.Get());
        EXPECT_TRUE(hosts) << maker << " hands out the host's object for the stream";
        if (!hosts)
            continue;
        LONG kind = 0;
        EXPECT_EQ(stream->get_MediaType(&kind), S_OK) << maker;
    }

    m_hostCore->RefuseDataStreams(E_ACCESSDENIED);
    for (const auto& [maker, make, kept] : makers) {
        if (kept)
            continue;
        IDataStream* stream = reinterpret_cast<IDataStream*>(1);
        EXPECT_EQ(make(&stream), E_ACCESSDENIED) << maker;
        EXPECT_EQ(stream, nullptr) << maker;
    }
    m_hostCore->RefuseDataStreams(S_OK);
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    EXPECT_EQ(Alive(L"onviftqv::DataStream"), 2u) << "only the inputs' default streams are held";
}

// Each video frame has its companion record, on the live stream of that kind, in a buffer of the host's.
TEST_F(Boundary, TheCompanionLiveStreamCarriesARecordForEachVideoFrame)
{
    Peer peer("jpeg", 40);
    const auto w = Watch(peer.camera->Url(), 1);
    ASSERT_TRUE(w.live);
    const struct {
        LONG index;
        const wchar_t* kind;
    } kinds[] = {
        {-1, L"{7DA4C433-20F0-4760-9AB0-11650FC70B9D}"},
        {0, L"{C22856B1-AF2D-456F-87D4-1D29AA00B5E9}"},
        {1, L"{CD8DAD3D-C921-46C4-8CB3-D8D6DD9F9659}"},
    };
    for (const auto& [index, kind] : kinds) {
        GUID got{};
        ASSERT_EQ(Live(w.stream.Get(), index)->GetKind(&got), S_OK);
        EXPECT_TRUE(IsEqualGUID(got, Id(kind))) << "live stream " << index;
    }
    const auto companion = Live(w.stream.Get(), 1);
    const auto records = comkit::Make<RecordSink>();
    LoadedDll::Advise(companion.Get(), IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(records.Get()));
    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_EQ(w.live->Start(), S_OK);
    const auto got = records->WaitFor(10, 10s);
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_EQ(companion->Stop(), S_OK);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
    ASSERT_GE(got.size(), 10u) << "a companion record for each frame";
    // Eight 32-bit words: four empty texts and four numbers, of which the second is the authenticity state, 0 here.
    const std::vector<BYTE> record(32, 0);
    for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_EQ(got[n], record) << "record " << n;
}

// A stream of P frames only: the first asks for a key frame at once, and the 18th again. The requests name the URL
// that the proxy was connected with, and the frames are logged with their text.
TEST_F(Boundary, KeyFramesAreAskedForAtTheFirstPFrameAndThenEvery17th)
{
    RestartWithLogFilter(L"data-stream=0"); // the data stream's own lines at every level
    // The camera names its device service at another address than the one that the proxy is connected with.
    Peer peer("h264p", 20, R"(, "services": {"device": {"xaddr": "http://192.0.2.1:{port}/onvif/device_service"}})");
    const std::string url = peer.camera->PlainUrl();
    const auto w = Watch(peer.camera->Url(), 1);
    ASSERT_TRUE(w.live);
    ASSERT_EQ(w.live->Start(), S_OK);
    EXPECT_EQ(w.sink->WaitFor(20, 10s), 20u);
    EXPECT_EQ(CallsAfter(*peer.camera, "SetSynchronizationPoint", 2), 2u);
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);

    EXPECT_EQ(LogLines("Sending I-Frame request to "),
              std::vector<std::string>(2, "Sending I-Frame request to " + url));
    const auto frames = LogLines("Frame ");
    ASSERT_EQ(frames.size(), 20u);
    for (const auto& line : frames) {
        EXPECT_TRUE(line.starts_with("Frame [#")) << line;
        EXPECT_NE(line.find(" mst=V/H.264 type=P prio="), std::string::npos) << line;
        EXPECT_NE(line.find(" len="), std::string::npos) << line;
    }
}

// A camera of one profile, "main", whose PTZ configuration has that default time-out.
std::string PtzCamera(const std::string& timeout)
{
    return R"({"profiles": [{"token": "main", "name": "Main", "videoSource": "video1", "encoding": "H264",
                             "width": 320, "height": 240, "ptz": {"defaultTimeout": ")" +
           timeout + R"("}}]})";
}

// The move is repeated at half the camera's PTZ time-out until a preset is called up; then no more.
TEST_F(Boundary, TheCameraControllerRepeatsItsMoveUntilAPresetIsCalledUp)
{
    Camera camera(PtzCamera("PT1S"));
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto input = FirstInput(c);
    Ptr<ICameraController> controller;
    ASSERT_EQ(input->get_CameraController(controller.Put()), S_OK);
    ASSERT_EQ(controller->ContinuousMove(50, 0, 0, 1), S_OK);
    EXPECT_GE(CallsAfter(camera, "ContinuousMove", 3), 3u) << "the first move and its repeats";
    ASSERT_EQ(controller->GotoPreset(1), S_OK);
    std::this_thread::sleep_for(500ms); // for a repeat that was under way
    const auto moves = camera.Calls("ContinuousMove").size();
    std::this_thread::sleep_for(1500ms); // three periods
    EXPECT_EQ(camera.Calls("ContinuousMove").size(), moves) << "no repeat after the preset";
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

// The number in the attribute of the first element of that name in the text; NaN when there is none.
double AttributeOf(const std::string& text, const std::string& element, const std::string& attribute)
{
    const auto at = text.find("<" + element + " ");
    const auto end = at == std::string::npos ? at : text.find('>', at);
    const auto value = at == std::string::npos ? at : text.find(" " + attribute + "=\"", at);
    if (value == std::string::npos || value > end)
        return std::nan("");
    return std::stod(text.substr(value + attribute.size() + 3));
}

// ContinuousMove's speeds as the camera receives them: in speed mode 0 pan and tilt count to 10000 and zoom to 100, in
// mode 1 all three count to 100; out of range or another mode sends nothing.
TEST_F(Boundary, TheCameraControllerScalesEachSpeedByItsMode)
{
    // No repeat comes within the test.
    Camera camera(PtzCamera("PT600S"));
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    Ptr<ICameraController> controller;
    ASSERT_EQ(FirstInput(c)->get_CameraController(controller.Put()), S_OK);
    const struct {
        LONG pan, tilt, zoom, mode;
        HRESULT result;
        double x, y, z; // what the camera receives; unused for a refused move
    } cases[] = {
        {10000, -10000, 100, 0, S_OK, 1, -1, 1},   {5000, 2500, -50, 0, S_OK, 0.5, 0.25, -0.5},
        {-10000, 1, 1, 0, S_OK, -1, 0.0001, 0.01}, {0, 0, 0, 0, S_OK, 0, 0, 0},
        {50, -25, 100, 1, S_OK, 0.5, -0.25, 1},    {-100, 100, -100, 1, S_OK, -1, 1, -1},
        {1, 0, 7, 1, S_OK, 0.01, 0, 0.07},         {10001, 0, 0, 0, E_INVALIDARG, 0, 0, 0},
        {-10001, 0, 0, 0, E_INVALIDARG, 0, 0, 0},  {0, 10001, 0, 0, E_INVALIDARG, 0, 0, 0},
        {0, 0, 101, 0, E_INVALIDARG, 0, 0, 0},     {101, 0, 0, 1, E_INVALIDARG, 0, 0, 0},
        {-101, 0, 0, 1, E_INVALIDARG, 0, 0, 0},    {0, 101, 0, 1, E_INVALIDARG, 0, 0, 0},
        {0, 0, 101, 1, E_INVALIDARG, 0, 0, 0},     {1, 1, 1, 2, E_NOTIMPL, 0, 0, 0},
        {1, 1, 1, -1, E_NOTIMPL, 0, 0, 0},         {0, 0, 0, 1, S_OK, 0, 0, 0},
    };
    std::size_t sent = 0;
    for (const auto& m : cases) {
        SCOPED_TRACE(testing::Message() << m.pan << " " << m.tilt << " " << m.zoom << " mode " << m.mode);
        ASSERT_EQ(controller->ContinuousMove(m.pan, m.tilt, m.zoom, m.mode), m.result);
        if (m.result != S_OK)
            continue;
        // Each move reaches the camera before the next one starts, so that none is dropped as overtaken.
        ASSERT_GE(CallsAfter(camera, "ContinuousMove", sent + 1), sent + 1);
        const auto moves = camera.Calls("ContinuousMove");
        ASSERT_EQ(moves.size(), ++sent) << "a move that was refused sent nothing";
        const auto body = Camera::Field(moves.back(), "body");
        EXPECT_NEAR(AttributeOf(body, "tt:PanTilt", "x"), m.x, 1e-6) << body;
        EXPECT_NEAR(AttributeOf(body, "tt:PanTilt", "y"), m.y, 1e-6) << body;
        EXPECT_NEAR(AttributeOf(body, "tt:Zoom", "x"), m.z, 1e-6) << body;
    }
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

// Any of pan, tilt and zoom keeps the move repeating, and a move of zeros ends it.
TEST_F(Boundary, TheCameraControllerRepeatsAMoveOfAnyAxis)
{
    Camera camera(PtzCamera("PT1S"));
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    Ptr<ICameraController> controller;
    ASSERT_EQ(FirstInput(c)->get_CameraController(controller.Put()), S_OK);
    const struct {
        LONG pan, tilt, zoom;
    } moves[] = {{0, 100, 0}, {0, 0, 100}, {100, 0, 0}}; // each at its full speed, 1.0
    for (const auto& [pan, tilt, zoom] : moves) {
        SCOPED_TRACE(testing::Message() << pan << " " << tilt << " " << zoom);
        const auto before = camera.Calls("ContinuousMove").size();
        ASSERT_EQ(controller->ContinuousMove(pan, tilt, zoom, 1), S_OK);
        EXPECT_GE(CallsAfter(camera, "ContinuousMove", before + 3), before + 3) << "the move and its repeats";
        ASSERT_EQ(controller->ContinuousMove(0, 0, 0, 1), S_OK);
        std::this_thread::sleep_for(500ms); // for a repeat that was under way
        const auto stopped = camera.Calls("ContinuousMove");
        std::this_thread::sleep_for(1500ms); // three periods
        EXPECT_EQ(camera.Calls("ContinuousMove").size(), stopped.size()) << "no repeat after a move of zeros";
        EXPECT_NE(Camera::Field(stopped.back(), "body").find("<tt:PanTilt x=\"0\" y=\"0\">"), std::string::npos);
    }
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
}

// Presets and the home position reach the camera for the PTZ profile: a preset stored under its number's name and
// called up by the camera's token for that name, the home position called up and set. Calling up the home position
// keeps a move repeating. Without a connection every call is unexpected.
TEST_F(Boundary, TheCameraControllerStoresAndCallsUpPresetsAndTheHomePosition)
{
    Camera camera(PtzCamera("PT1S"));
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    Ptr<ICameraController> controller;
    ASSERT_EQ(FirstInput(c)->get_CameraController(controller.Put()), S_OK);
    const auto home = controller.As<IHomePosition>();
    ASSERT_TRUE(home);
    VARIANT_BOOL canMove = VARIANT_FALSE;
    EXPECT_EQ(controller->get_CanMove(&canMove), S_OK);
    EXPECT_EQ(canMove, VARIANT_TRUE);
    const struct {
        const char* name;
        HRESULT (STDMETHODCALLTYPE ICameraController::*get)(LONG*);
        LONG value;
    } extents[] = {{"PanMaximum", &ICameraController::get_PanMaximum, 10000},
                   {"PanMinimum", &ICameraController::get_PanMinimum, -10000},
                   {"TiltMaximum", &ICameraController::get_TiltMaximum, 10000},
                   {"TiltMinimum", &ICameraController::get_TiltMinimum, -10000}};
    for (const auto& [name, get, value] : extents) {
        LONG got = 0;
        EXPECT_EQ((controller.Get()->*get)(&got), S_OK) << name;
        EXPECT_EQ(got, value) << name;
    }

    const std::string profile = "<tptz:ProfileToken>main</tptz:ProfileToken>";
    ASSERT_EQ(controller->StorePreset(3), S_OK);
    ASSERT_EQ(CallsAfter(camera, "SetPreset", 1), 1u);
    const auto stored = Camera::Field(camera.Calls("SetPreset").front(), "body");
    EXPECT_NE(stored.find(profile), std::string::npos) << stored;
    EXPECT_NE(stored.find(">Ombravel3</"), std::string::npos) << stored;

    ASSERT_EQ(controller->ContinuousMove(0, 40, 0, 1), S_OK);
    ASSERT_EQ(home->GotoHomePosition(), S_OK);
    ASSERT_EQ(CallsAfter(camera, "GotoHomePosition", 1), 1u);
    EXPECT_NE(Camera::Field(camera.Calls("GotoHomePosition").front(), "body").find(profile), std::string::npos);
    const auto moves = camera.Calls("ContinuousMove").size();
    EXPECT_GT(CallsAfter(camera, "ContinuousMove", moves + 2), moves + 1) << "the move repeats after going home";

    ASSERT_EQ(controller->GotoPreset(3), S_OK);
    ASSERT_EQ(CallsAfter(camera, "GotoPreset", 1), 1u);
    const auto called = camera.Calls("GotoPreset").front();
    EXPECT_NE(Camera::Field(called, "body").find(profile), std::string::npos) << called;
    EXPECT_EQ(Camera::Field(called, "status"), "200") << "the camera's token of the stored preset: " << called;
    const auto repeated = camera.Calls("ContinuousMove").size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(camera.Calls("ContinuousMove").size(), repeated) << "no repeat after the preset";

    // Through the dispatch interface, by the name's identifier.
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"SetHomePosition");
    ASSERT_EQ(home->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    DISPPARAMS none{};
    EXPECT_EQ(home->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(CallsAfter(camera, "SetHomePosition", 1), 1u);
    EXPECT_NE(Camera::Field(camera.Calls("SetHomePosition").front(), "body").find(profile), std::string::npos);

    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    EXPECT_EQ(controller->StorePreset(3), E_UNEXPECTED);
    EXPECT_EQ(controller->GotoPreset(3), E_UNEXPECTED);
    EXPECT_EQ(home->GotoHomePosition(), E_UNEXPECTED);
    EXPECT_EQ(home->SetHomePosition(), E_UNEXPECTED);
}

// A host thread of a single-threaded apartment that pumps its messages.
class SingleThreaded : public Dll {
protected:
    void SetUp() override
    {
        Open(COINIT_APARTMENTTHREADED);
        Start();
    }

    template <class Sink>
    static auto PumpUntil(Sink& sink, std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (sink.WaitFor(count, 0ms).size() < count && std::chrono::steady_clock::now() < until) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            std::this_thread::sleep_for(10ms);
        }
        return sink.WaitFor(count, 0ms);
    }
};

using VolumeSink = EventSink<DIID_IDataStreamEvents, LONG, 2>;

TEST_F(SingleThreaded, PostedEventsKeepTheirObjectsUntilTheyRun)
{
    Camera camera(R"({"services": {"events": null}})");
    auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto states = c.sink;
    const auto volumes = comkit::Make<VolumeSink>();
    {
        Ptr<IAudioInputs> inputs;
        ASSERT_EQ(c.proxy->get_AudioInputs(inputs.Put()), S_OK);
        Ptr<IDataStream> stream;
        ASSERT_EQ(ItemOf<IAudioInput>(inputs.Get(), 1)->CreateStream(stream.Put()), S_OK);
        Advise(stream.Get(), DIID_IDataStreamEvents, static_cast<IDispatch*>(volumes.Get()));
        EXPECT_EQ(stream->put_Volume(250), S_OK);
    }
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    c = Connection{};
    EXPECT_EQ(PumpUntil(*volumes, 1), std::vector<LONG>{250}) << "the stream has gone from the host";
    EXPECT_EQ(PumpUntil(*states, 1), std::vector<LONG>{crDisconnected}) << "the proxy has gone from the host";
}

} // namespace
} // namespace onviftqv::test
