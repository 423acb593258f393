// The DLL as the host meets it: its exports, the core's start and stop, and the device proxy with its inputs, relays
// and camera controller against the simulated camera.
#include <olectl.h>

#include <climits>
#include <thread>

#include "dll-fixture.h"
#include "onvif/session/camera.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

TEST_F(Dll, ForwardsTheCamerasRawEventsAndKeepsTheHostsFilters)
{
    Start();
    Camera camera("{\"events\": {\"count\": 3, \"pullWait\": 0}}");
    const auto connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
    Ptr<IRawEventConfig> early;
    ASSERT_EQ(connect.As<IOnvifDeviceProxy>()->get_RawEventConfig(early.Put()), S_OK);
    const auto sink = comkit::Make<RawSink>();
    Advise(connect.Get(), DIID_IRawEvents, static_cast<IDispatch*>(sink.Get()));
    Ptr<IDeviceProxy> proxy;
    ASSERT_EQ(ConnectTo(connect.Get(), camera.Url(), &proxy), crConnected);

    const auto messages = sink->WaitFor(3, 10s);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_NE(messages[0].find(L"NotificationMessage"), std::wstring::npos);

    BSTR properties = nullptr;
    EXPECT_EQ(early->get_Properties(&properties), E_UNEXPECTED) << "made before the connection";
    Ptr<IRawEventFilter> topic, again;
    ASSERT_EQ(early->get_TopicExpression(topic.Put()), S_OK);
    BSTR filter = nullptr;
    ASSERT_EQ(topic->get_Filter(&filter), S_OK);
    EXPECT_STREQ(filter, L"tns1:VideoSource/MotionAlarm");
    SysFreeString(filter);
    const BSTR changed = SysAllocString(L"tns1:Gr\u00fc\u00dfe/\u6f22\u5b57");
    EXPECT_EQ(topic->put_Filter(changed), S_OK);
    ASSERT_EQ(early->get_TopicExpression(again.Put()), S_OK);
    ASSERT_EQ(again->get_Filter(&filter), S_OK);
    EXPECT_STREQ(filter, changed) << "every character is kept";
    SysFreeString(filter);
    SysFreeString(changed);
    EXPECT_EQ(proxy->Disconnect(), S_OK);
}

TEST_F(Dll, HandsOutFactoriesOnlyForItsCreatableClassesAndStaysLoaded)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(CLSID_COpenCore, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(m_getClassObject(CLSID_VideoInput, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    const auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
    ASSERT_TRUE(canUnload);
    EXPECT_EQ(canUnload(), S_FALSE);
}

TEST_F(Dll, CoreStopsWithoutAStartTwiceAndStartsAgain)
{
    EXPECT_EQ(m_core->Shutdown(), S_OK);
    EXPECT_EQ(m_core->Shutdown(), S_OK);
    EXPECT_EQ(m_core->Startup(nullptr), E_POINTER);
    EXPECT_EQ(m_core->GetReport(nullptr), E_POINTER);
    Start();
    EXPECT_EQ(m_core->Startup(m_hostCore.Get()), S_OK) << "a second start changes nothing";
    BSTR report = nullptr;
    ASSERT_EQ(m_core->GetReport(&report), S_OK);
    const std::wstring text(report, SysStringLen(report));
    SysFreeString(report);
    EXPECT_EQ(text.rfind(L"ONVIFOpenCore\r\n", 0), 0u);
    EXPECT_NE(text.find(L"m_defaultHeap:   "), std::wstring::npos);
    EXPECT_EQ(m_core->Shutdown(), S_OK);
    Start();
}

// A host may end its process without a shut-down, and with the proxy's objects still held, also while a stream
// runs: the process ends with the host's own status, and nothing fails at the detach.
TEST_F(Dll, TheProcessEndsCleanlyWithoutAShutdownOrWithObjectsStillHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kHostsStatus = 7;
    const auto end = [&](bool streaming, bool shutdown) {
        Start();
        if (streaming) {
            Camera camera("{\"stream\": {\"rtsp\": true}}");
            auto* held = new Watched(Watch(camera.Url())); // never released
            if (!held->live || held->live->Start() != S_OK || held->sink->WaitFor(3) < 3)
                std::exit(1);
        } // the camera has gone: the stream's client retries while the process ends
        if (shutdown)
            m_core->Shutdown();
        std::exit(kHostsStatus);
    };
    EXPECT_EXIT(end(false, false), testing::ExitedWithCode(kHostsStatus), "") << "started, nothing held";
    EXPECT_EXIT(end(true, false), testing::ExitedWithCode(kHostsStatus), "") << "a stream running";
    EXPECT_EXIT(end(true, true), testing::ExitedWithCode(kHostsStatus), "") << "shut down, objects held";
}

// One proxy meets every URL in turn, each failure followed by a Connect that works; a failed Connect fires nothing.
TEST_F(Dll, ConnectGivesItsResultForWhatItCannotUseAndThenConnects)
{
    Camera camera("{\"auth\": [\"digest\"]}");
    {
        const auto stopped = Connect(camera.Url());
        EXPECT_EQ(stopped.result, crNotConnected) << "the core is not started";
        EXPECT_FALSE(stopped.proxy);
    }
    Start();
    const std::string path = "@127.0.0.1:" + std::to_string(camera.Port()) + "/onvif/device_service";
    const struct {
        std::string url;
        ConnectResultEnum result;
    } cases[] = {
        {"https://admin:secret" + path, crNotConnected},
        {"rtsp://admin:secret" + path, crNotConnected},
        {"http://admin:secret@camera.example:" + std::to_string(camera.Port()) + "/onvif/device_service",
         crNotConnected},
        {"not a url", crNotConnected},
        {"", crNotConnected},
        {"http://admin:secret@127.0.0.1:1/onvif/device_service", crNotConnected}, // a closed port
        {camera.Url("admin", "wrong"), crConnectFailed},
    };
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    for (const auto& [url, expected] : cases) {
        Ptr<IDeviceProxy> proxy;
        EXPECT_EQ(ConnectTo(c.connect.Get(), url, &proxy), expected) << url;
        EXPECT_FALSE(proxy) << url;
        ConnectResultEnum state{};
        EXPECT_EQ(c.proxy->get_ConnectionState(&state), S_OK);
        EXPECT_EQ(state, expected) << url;
        EXPECT_EQ(ConnectTo(c.connect.Get(), camera.Url(), &proxy), crConnected) << "after " << url;
        EXPECT_TRUE(proxy);
    }
    EXPECT_TRUE(c.sink->WaitFor(1, 300ms).empty()) << "no Connect fires an event";

    Ptr<IDeviceInfo> info;
    ASSERT_EQ(c.proxy->get_Info(info.Put()), S_OK);
    BSTR description = nullptr;
    EXPECT_EQ(info->get_Description(&description), S_OK);
    EXPECT_STREQ(description, L"Dome 4");
    SysFreeString(description);
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    EXPECT_EQ(c.sink->WaitFor(1), std::vector<LONG>{crDisconnected});
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    EXPECT_EQ(c.sink->WaitFor(2, 300ms), std::vector<LONG>{crDisconnected}) << "a second Disconnect fires nothing";
}

TEST_F(Dll, AWrongPasswordIsRefusedWithoutAnEvent)
{
    Start();
    Camera camera("{\"auth\": [\"digest\"]}");
    const auto c = Connect(camera.Url("admin", "wrong"));
    EXPECT_EQ(c.result, crConnectFailed);
    EXPECT_FALSE(c.proxy);
    EXPECT_TRUE(c.sink->WaitFor(1, 300ms).empty());
    EXPECT_EQ(Connect(camera.Url()).result, crConnected) << "the next Connect works";
}

// A profile of another program: its source configuration is missing, or its getter fails.
class ForeignProfile : public comkit::FreeThreadedObject<ForeignProfile, WithoutTypeInfo<IVideoProfile>> {
public:
    explicit ForeignProfile(HRESULT sourceAnswer) : m_sourceAnswer(sourceAnswer) {}
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override { return get_Token(value); }
    HRESULT STDMETHODCALLTYPE get_Token(BSTR* value) override
    {
        *value = SysAllocString(L"foreign");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Fixed(VARIANT_BOOL* value) override
    {
        *value = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SourceConfiguration(IVideoSourceConfiguration** value) override
    {
        *value = nullptr;
        return m_sourceAnswer;
    }
    HRESULT STDMETHODCALLTYPE get_EncoderConfiguration(IVideoEncoderConfiguration** value) override
    {
        *value = nullptr;
        return E_NOTIMPL;
    }

private:
    const HRESULT m_sourceAnswer;
};

// The answer of a collection for an index; the item, if any, is dropped.
template <class Item, class Collection>
HRESULT ItemAt(Collection* collection, LONG index)
{
    Ptr<Item> item;
    const comkit::Variant position = comkit::Variant::OfI4(index);
    const HRESULT code = collection->get_Item(position.Get(), item.Put());
    return item && FAILED(code) ? E_UNEXPECTED : code;
}

// The answer of a live-stream lookup for an index, whose out-pointer must be null unless it succeeds.
HRESULT LiveAt(IOpenDataStream3* streams, LONG index)
{
    IUnknown* live = reinterpret_cast<IUnknown*>(1);
    const HRESULT code = streams->GetLiveStream(index, &live);
    if (code == S_OK)
        live->Release();
    else if (live)
        return E_UNEXPECTED;
    return code;
}

// The stream's identity with one of its three out-pointers null.
HRESULT IdentityWithout(IDataStream* stream, int missing)
{
    BSTR address = nullptr, name = nullptr;
    ULONG number = 0;
    const HRESULT code = Ptr<IDataStream>(stream).As<IOpenLiveDataStream2>()->GetIdentity(
        missing == 0 ? nullptr : &address, missing == 1 ? nullptr : &name, missing == 2 ? nullptr : &number);
    SysFreeString(address);
    SysFreeString(name);
    return code;
}

// A sink of any event interface.
class AnySink : public comkit::FreeThreadedObject<AnySink, WithoutTypeInfo<IDispatch>> {
public:
    HRESULT QueryOther(REFIID, void** out) noexcept
    {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return S_OK;
    }
};

// Two video sources, the first with PTZ and a multicast configuration, the second with a profile of its own.
constexpr const char* kTwoSources =
    R"({"videoSources": [{"token": "video1", "framerate": 25, "width": 320, "height": 240},
                         {"token": "video2", "framerate": 25, "width": 160, "height": 120}],
        "profiles": [{"token": "main", "name": "Main", "videoSource": "video1", "encoding": "H264", "width": 320,
                      "height": 240, "audioSource": "audio1", "audioEncoding": "G711", "ptz": true},
                     {"token": "second", "name": "Second", "videoSource": "video2", "encoding": "JPEG",
                      "width": 160, "height": 120}]})";

TEST_F(Dll, ModelNeedsAConnectionAndAnswersNullOutPointers)
{
    Start();
    const auto idle = Create<IDeviceProxy>(CLSID_DeviceProxy);
    IVideoInputs* inputs = nullptr;
    EXPECT_EQ(idle->get_VideoInputs(&inputs), E_UNEXPECTED);
    IRelays* relays = nullptr;
    EXPECT_EQ(idle->get_Relays(&relays), E_UNEXPECTED);
    Ptr<IAlarmInputs> alarms;
    EXPECT_EQ(idle->get_AlarmInputs(alarms.Put()), S_OK);
    LONG alarmState = 0;
    EXPECT_EQ(idle->get_AlarmState(&alarmState), E_NOTIMPL);
    EXPECT_EQ(alarmState, 1);
    Ptr<IUnknown> found;
    const BSTR iid = SysAllocString(L"{6334CB61-79B5-4F92-A98F-30C017804F2D}");
    EXPECT_EQ(idle->GetInterface(iid, found.Put()), S_OK);
    const BSTR bad = SysAllocString(L"{not a guid}");
    EXPECT_EQ(idle->GetInterface(bad, found.Put()), E_FAIL);
    EXPECT_FALSE(found);
    SysFreeString(bad);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"CONNECTIONSTATE");
    EXPECT_EQ(idle->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 4);

    Camera camera(kTwoSources);
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);
    const auto& proxy = c.proxy;
    Ptr<IVideoInputs> videoInputs;
    Ptr<IAudioInputs> audioInputs;
    Ptr<IRelays> relayList;
    ASSERT_EQ(proxy->get_VideoInputs(videoInputs.Put()), S_OK);
    ASSERT_EQ(proxy->get_AudioInputs(audioInputs.Put()), S_OK);
    ASSERT_EQ(proxy->get_Relays(relayList.Put()), S_OK);
    const auto input = ItemOf<IVideoInput>(videoInputs.Get(), 1).As<IVideoInput3>();
    const auto other = ItemOf<IVideoInput>(videoInputs.Get(), 2).As<IVideoInput3>();
    const auto audio = ItemOf<IAudioInput>(audioInputs.Get(), 1);
    const auto relay = ItemOf<IRelay>(relayList.Get(), 1);
    ASSERT_TRUE(input && other && audio && relay);
    Ptr<IVideoProfiles> profiles, otherProfiles;
    ASSERT_EQ(input.As<IVideoInputWithProfiles>()->get_VideoProfiles(profiles.Put()), S_OK);
    ASSERT_EQ(other.As<IVideoInputWithProfiles>()->get_VideoProfiles(otherProfiles.Put()), S_OK);
    Ptr<IVideoProfile> profile, otherProfile;
    ASSERT_EQ(profiles->get_Item(1, profile.Put()), S_OK);
    ASSERT_EQ(otherProfiles->get_Item(1, otherProfile.Put()), S_OK);
    Ptr<IVideoSourceConfiguration> sourceConfig;
    Ptr<IVideoSource> source;
    Ptr<IVideoEncoderConfiguration> encoder;
    ASSERT_EQ(profile->get_SourceConfiguration(sourceConfig.Put()), S_OK);
    ASSERT_EQ(sourceConfig->get_VideoSource(source.Put()), S_OK);
    ASSERT_EQ(profile->get_EncoderConfiguration(encoder.Put()), S_OK);
    Ptr<ICameraController> controller;
    ASSERT_EQ(input->get_CameraController(controller.Put()), S_OK);
    Ptr<IRawEventConfig> rawConfig;
    ASSERT_EQ(c.connect.As<IOnvifDeviceProxy>()->get_RawEventConfig(rawConfig.Put()), S_OK);
    Ptr<IRawEventFilter> filter;
    ASSERT_EQ(rawConfig->get_TopicExpression(filter.Put()), S_OK);
    Ptr<IDataStream> video, sound;
    ASSERT_EQ(input->CreateStream(video.Put()), S_OK);
    ASSERT_EQ(audio->CreateStream(sound.Put()), S_OK);
    const auto videoLive = video.As<IOpenDataStream3>();
    const auto audioLive = sound.As<IOpenDataStream3>();
    const auto live = Live(video.Get(), 0);
    const auto config = Create<IVideoDataStreamConfig>(CLSID_VideoDataStreamConfig);
    const comkit::Variant first = comkit::Variant::OfI4(1);
    const auto classInfo = [](IUnknown* object) { return Ptr<IUnknown>(object).As<IProvideClassInfo2>(); };

    // Each method given a null out-pointer, or each index its first invalid value at either end.
    const struct {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT expected;
    } cases[] = {
        {"GetReport", [&] { return m_core->GetReport(nullptr); }, E_POINTER},
        {"Connect result", [&] { return c.connect->Connect(nullptr, 0, nullptr, Ptr<IDeviceProxy>().Put()); },
         E_POINTER},
        {"Connect proxy",
         [&] {
             ConnectResultEnum result{};
             return c.connect->Connect(nullptr, 0, &result, nullptr);
         },
         E_POINTER},
        {"GetInterface", [&] { return proxy->GetInterface(iid, nullptr); }, E_POINTER},
        {"Info", [&] { return proxy->get_Info(nullptr); }, E_POINTER},
        {"ConnectionState", [&] { return proxy->get_ConnectionState(nullptr); }, E_POINTER},
        {"MediaDatabase", [&] { return proxy->get_MediaDatabase(nullptr); }, E_POINTER},
        {"VideoInputs", [&] { return proxy->get_VideoInputs(nullptr); }, E_POINTER},
        {"AudioInputs", [&] { return proxy->get_AudioInputs(nullptr); }, E_POINTER},
        {"Relays", [&] { return proxy->get_Relays(nullptr); }, E_POINTER},
        {"AlarmInputs", [&] { return proxy->get_AlarmInputs(nullptr); }, E_POINTER},
        {"AudioOutputs", [&] { return proxy->get_AudioOutputs(nullptr); }, E_POINTER},
        {"VideoOutputs", [&] { return proxy->get_VideoOutputs(nullptr); }, E_POINTER},
        {"CommandProcessor", [&] { return proxy->get_CommandProcessor(nullptr); }, E_POINTER},
        {"AlarmState", [&] { return proxy->get_AlarmState(nullptr); }, E_POINTER},
        {"RawEventConfig", [&] { return c.connect.As<IOnvifDeviceProxy>()->get_RawEventConfig(nullptr); }, E_POINTER},
        {"TopicExpression", [&] { return rawConfig->get_TopicExpression(nullptr); }, E_POINTER},
        {"MessageContent", [&] { return rawConfig->get_MessageContent(nullptr); }, E_POINTER},
        {"Properties", [&] { return rawConfig->get_Properties(nullptr); }, E_POINTER},
        {"Filter", [&] { return filter->get_Filter(nullptr); }, E_POINTER},
        {"Dialect", [&] { return filter->get_Dialect(nullptr); }, E_POINTER},
        {"VideoInputs item", [&] { return videoInputs->get_Item(first.Get(), nullptr); }, E_POINTER},
        {"VideoInputs 0", [&] { return ItemAt<IVideoInput>(videoInputs.Get(), 0); }, E_INVALIDARG},
        {"VideoInputs 3", [&] { return ItemAt<IVideoInput>(videoInputs.Get(), 3); }, E_INVALIDARG},
        {"VideoInputs count", [&] { return videoInputs->get_Count(nullptr); }, E_POINTER},
        {"VideoInputs enum", [&] { return videoInputs->get__NewEnum(nullptr); }, E_POINTER},
        {"AudioInputs 0", [&] { return ItemAt<IAudioInput>(audioInputs.Get(), 0); }, E_INVALIDARG},
        {"AudioInputs 2", [&] { return ItemAt<IAudioInput>(audioInputs.Get(), 2); }, E_INVALIDARG},
        {"Relays 0", [&] { return ItemAt<IRelay>(relayList.Get(), 0); }, E_INVALIDARG},
        {"Relays 3", [&] { return ItemAt<IRelay>(relayList.Get(), 3); }, E_INVALIDARG},
        {"Stream", [&] { return input->get_Stream(nullptr); }, E_POINTER},
        {"Name", [&] { return input->get_Name(nullptr); }, E_POINTER},
        {"CameraController", [&] { return input->get_CameraController(nullptr); }, E_POINTER},
        {"GetSignalState", [&] { return input->GetSignalState(nullptr); }, E_POINTER},
        {"GetMotionState", [&] { return input->GetMotionState(nullptr); }, E_POINTER},
        {"GetAlarmState", [&] { return input->GetAlarmState(nullptr); }, E_POINTER},
        {"CreateStream", [&] { return input->CreateStream(nullptr); }, E_POINTER},
        {"GetStream", [&] { return input->GetStream(nullptr, nullptr); }, E_POINTER},
        {"VideoProfiles", [&] { return input.As<IVideoInputWithProfiles>()->get_VideoProfiles(nullptr); }, E_POINTER},
        {"VideoProfiles item", [&] { return profiles->get_Item(1, nullptr); }, E_POINTER},
        {"VideoProfiles 0", [&] { return profiles->get_Item(0, Ptr<IVideoProfile>().Put()); }, E_INVALIDARG},
        {"VideoProfiles 2", [&] { return profiles->get_Item(2, Ptr<IVideoProfile>().Put()); }, E_FAIL},
        {"VideoProfiles count", [&] { return profiles->get_Count(nullptr); }, E_POINTER},
        {"VideoProfiles enum", [&] { return profiles->get__NewEnum(nullptr); }, E_POINTER},
        {"Profile name", [&] { return profile->get_Name(nullptr); }, E_POINTER},
        {"Profile token", [&] { return profile->get_Token(nullptr); }, E_POINTER},
        {"Profile fixed", [&] { return profile->get_Fixed(nullptr); }, E_POINTER},
        {"Profile source", [&] { return profile->get_SourceConfiguration(nullptr); }, E_POINTER},
        {"Profile encoder", [&] { return profile->get_EncoderConfiguration(nullptr); }, E_POINTER},
        {"Source config token", [&] { return sourceConfig->get_Token(nullptr); }, E_POINTER},
        {"Source config name", [&] { return sourceConfig->get_Name(nullptr); }, E_POINTER},
        {"Source config source", [&] { return sourceConfig->get_VideoSource(nullptr); }, E_POINTER},
        {"Source config bounds", [&] { return sourceConfig->get_Bounds(nullptr); }, E_POINTER},
        {"Source token", [&] { return source->get_Token(nullptr); }, E_POINTER},
        {"Source frame rate", [&] { return source->get_Framerate(nullptr); }, E_POINTER},
        {"Source resolution", [&] { return source->get_Resolution(nullptr); }, E_POINTER},
        {"Encoder token", [&] { return encoder->get_Token(nullptr); }, E_POINTER},
        {"Encoder name", [&] { return encoder->get_Name(nullptr); }, E_POINTER},
        {"Encoder encoding", [&] { return encoder->get_Encoding(nullptr); }, E_POINTER},
        {"Encoder resolution", [&] { return encoder->get_Resolution(nullptr); }, E_POINTER},
        {"Encoder quality", [&] { return encoder->get_Quality(nullptr); }, E_POINTER},
        {"Encoder rate control", [&] { return encoder->get_RateControl(nullptr); }, E_POINTER},
        {"Encoder config", [&] { return encoder->get_Config(nullptr); }, E_POINTER},
        {"Encoder multicast", [&] { return encoder->get_Multicast(nullptr); }, E_POINTER},
        {"Encoder session time-out", [&] { return encoder->get_SessionTimeout(nullptr); }, E_POINTER},
        {"CanMove", [&] { return controller->get_CanMove(nullptr); }, E_POINTER},
        {"PanMaximum", [&] { return controller->get_PanMaximum(nullptr); }, E_POINTER},
        {"PanMinimum", [&] { return controller->get_PanMinimum(nullptr); }, E_POINTER},
        {"TiltMaximum", [&] { return controller->get_TiltMaximum(nullptr); }, E_POINTER},
        {"TiltMinimum", [&] { return controller->get_TiltMinimum(nullptr); }, E_POINTER},
        {"Audio stream", [&] { return audio->get_Stream(nullptr); }, E_POINTER},
        {"Audio name", [&] { return audio->get_Name(nullptr); }, E_POINTER},
        {"Audio CreateStream", [&] { return audio->CreateStream(nullptr); }, E_POINTER},
        {"Audio class information",
         [&] {
             const auto info = audio.As<IProvideClassInfo>();
             return info ? info->GetClassInfo(nullptr) : E_NOINTERFACE;
         },
         E_POINTER},
        {"Relay GetState", [&] { return relay->GetState(nullptr); }, E_POINTER},
        {"Relay name", [&] { return relay->get_Name(nullptr); }, E_POINTER},
        {"Relay enabled", [&] { return relay->get_Enabled(nullptr); }, E_POINTER},
        {"Multicast", [&] { return video->get_Multicast(nullptr); }, E_POINTER},
        {"Coding", [&] { return video->get_Coding(nullptr); }, E_POINTER},
        {"Volume", [&] { return sound->get_Volume(nullptr); }, E_POINTER},
        {"EnableLipSync", [&] { return video->get_EnableLipSync(nullptr); }, E_POINTER},
        {"Protocol", [&] { return video->get_Protocol(nullptr); }, E_POINTER},
        {"KeyFrameMode", [&] { return video->get_KeyFrameMode(nullptr); }, E_POINTER},
        {"MediaType", [&] { return video->get_MediaType(nullptr); }, E_POINTER},
        {"Stream ConnectionState", [&] { return video.As<IDataStream2>()->get_ConnectionState(nullptr); }, E_POINTER},
        {"GetLiveStream", [&] { return videoLive->GetLiveStream(0, nullptr); }, E_POINTER},
        {"Video live stream -2", [&] { return LiveAt(videoLive.Get(), -2); }, S_FALSE},
        {"Video live stream 2", [&] { return LiveAt(videoLive.Get(), 2); }, S_FALSE},
        {"Audio live stream -1", [&] { return LiveAt(audioLive.Get(), -1); }, S_FALSE},
        {"Audio live stream 1", [&] { return LiveAt(audioLive.Get(), 1); }, S_FALSE},
        {"GetIdentity address", [&] { return IdentityWithout(video.Get(), 0); }, E_POINTER},
        {"GetIdentity name", [&] { return IdentityWithout(video.Get(), 1); }, E_POINTER},
        {"GetIdentity input", [&] { return IdentityWithout(video.Get(), 2); }, E_POINTER},
        {"GetKind", [&] { return live->GetKind(nullptr); }, E_POINTER},
        {"Config profile", [&] { return config->get_Profile(nullptr); }, E_POINTER},
        {"Config prefer unicast", [&] { return config->get_PreferUnicast(nullptr); }, E_POINTER},
        {"Config protocol", [&] { return config->get_Protocol(nullptr); }, E_POINTER},
        {"Proxy GUID", [&] { return classInfo(proxy.Get())->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr); },
         E_POINTER},
        {"Input GUID", [&] { return classInfo(input.Get())->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr); },
         E_POINTER},
        {"Stream GUID", [&] { return classInfo(video.Get())->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr); },
         E_POINTER},
        {"Relay GUID", [&] { return classInfo(relay.Get())->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr); },
         E_POINTER},
    };
    for (const auto& [call, run, expected] : cases)
        EXPECT_EQ(run(), expected) << call;
    SysFreeString(iid);

    // Every failure of GetStream leaves its out-pointer cleared.
    const auto withProfile = [&](IDispatch* chosen) {
        const auto made = Create<IVideoDataStreamConfig>(CLSID_VideoDataStreamConfig);
        EXPECT_EQ(made->put_Profile(chosen), S_OK);
        return made;
    };
    const struct {
        const char* config;
        Ptr<IDispatch> given;
        HRESULT expected;
    } failures[] = {
        {"no stream configuration", Ptr<IDispatch>(proxy.Get()), E_INVALIDARG},
        {"a profile of another source", withProfile(otherProfile.Get()).As<IDispatch>(), E_INVALIDARG},
        {"a profile without a source", withProfile(comkit::Make<ForeignProfile>(S_OK).Get()).As<IDispatch>(),
         E_INVALIDARG},
        {"a profile whose getter fails",
         withProfile(comkit::Make<ForeignProfile>(E_ACCESSDENIED).Get()).As<IDispatch>(), E_ACCESSDENIED},
    };
    for (const auto& [what, given, expected] : failures) {
        IDataStream* stream = reinterpret_cast<IDataStream*>(1);
        EXPECT_EQ(input->GetStream(given.Get(), &stream), expected) << what;
        EXPECT_EQ(stream, nullptr) << what;
    }

    // The event points and their class information.
    const struct {
        const char* object;
        Ptr<IUnknown> unknown;
        IID events;
    } points[] = {
        {"proxy", Ptr<IUnknown>(proxy.Get()), DIID_IDeviceProxyEvents},
        {"video input", Ptr<IUnknown>(input.Get()), DIID_IVideoInputEvents},
        {"data stream", Ptr<IUnknown>(video.Get()), DIID_IDataStreamEvents},
        {"relay", Ptr<IUnknown>(relay.Get()), DIID_IRelayEvents},
    };
    for (const auto& [object, unknown, events] : points) {
        const auto info = classInfo(unknown.Get());
        ASSERT_TRUE(info) << object;
        GUID guid{};
        EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK) << object;
        EXPECT_TRUE(IsEqualGUID(guid, events)) << object;
        EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &guid), E_INVALIDARG) << object;
        EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL)) << object;
        const auto sink = comkit::Make<AnySink>();
        Ptr<IConnectionPoint> point;
        ASSERT_EQ(unknown.As<IConnectionPointContainer>()->FindConnectionPoint(events, point.Put()), S_OK) << object;
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK) << object;
        EXPECT_EQ(point->Unadvise(cookie), S_OK) << object;
        EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION) << object;
    }
    EXPECT_EQ(proxy->Disconnect(), S_OK);
}

TEST_F(Dll, RelaysAndPtzReachTheCameraWithTheirValues)
{
    Start();
    Camera camera;
    const auto c = Connect(camera.Url());
    ASSERT_EQ(c.result, crConnected);

    Ptr<IRelays> relays;
    ASSERT_EQ(c.proxy->get_Relays(relays.Put()), S_OK);
    const auto relay = ItemOf<IRelay>(relays.Get(), 2);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->SetState(VARIANT_TRUE), S_OK);
    VARIANT_BOOL state = VARIANT_TRUE;
    EXPECT_EQ(relay->GetState(&state), S_OK);
    EXPECT_EQ(state, VARIANT_FALSE);

    Ptr<IVideoInputs> inputs;
    ASSERT_EQ(c.proxy->get_VideoInputs(inputs.Put()), S_OK);
    const auto input = ItemOf<IVideoInput>(inputs.Get(), 1);
    Ptr<ICameraController> controller;
    ASSERT_EQ(input->get_CameraController(controller.Put()), S_OK);
    EXPECT_EQ(controller->ContinuousMove(101, 0, 0, 1), E_INVALIDARG);
    EXPECT_EQ(controller->ContinuousMove(0, -101, 0, 1), E_INVALIDARG);
    EXPECT_EQ(controller->ContinuousMove(0, 0, LONG_MIN, 0), E_INVALIDARG);
    EXPECT_EQ(controller->ContinuousMove(1, 0, 0, 2), E_NOTIMPL);
    EXPECT_EQ(controller->ContinuousMove(50, 0, 0, 1), S_OK);
    EXPECT_EQ(controller->ContinuousMove(0, 0, 0, 1), S_OK);

    const auto until = std::chrono::steady_clock::now() + 5s;
    while ((camera.Calls("SetRelayOutputState").empty() || camera.Calls("ContinuousMove").size() < 2) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    const auto switched = camera.Calls("SetRelayOutputState");
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_NE(Camera::Field(switched[0], "body")
                  .find("<tds:RelayOutputToken>relay2</tds:RelayOutputToken>"
                        "<tds:LogicalState>active</tds:LogicalState>"),
              std::string::npos);
    const auto moves = camera.Calls("ContinuousMove");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(Camera::Field(moves[0], "body").find("<tt:PanTilt x=\"0.5\" y=\"0\">"), std::string::npos);
    EXPECT_NE(Camera::Field(moves[1], "body").find("<tt:PanTilt x=\"0\" y=\"0\">"), std::string::npos);

    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    EXPECT_EQ(controller->ContinuousMove(50, 0, 0, 1), E_UNEXPECTED);
    EXPECT_EQ(relay->SetState(VARIANT_TRUE), E_UNEXPECTED);
}

TEST_F(Dll, AProxyReleasedWhileConnectedEndsItsSession)
{
    Start();
    Camera camera;
    {
        auto c = Connect(camera.Url());
        ASSERT_EQ(c.result, crConnected);
        EXPECT_EQ(ConnectTo(c.connect.Get(), camera.Url()), crConnected) << "a second Connect ends the first";
        EXPECT_TRUE(c.sink->WaitFor(1, 300ms).empty()) << "without the host's state 6";
    }
    EXPECT_EQ(m_core->Shutdown(), S_OK);
}

} // namespace
} // namespace onviftqv::test
