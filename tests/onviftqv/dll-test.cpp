// The DLL as the host meets it: its exports, the core's start and stop, and the device proxy with its inputs, relays
// and camera controller against the simulated camera.
#include <climits>
#include <thread>

#include "dll-fixture.h"
#include "onvif/session/camera.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

// The config is taken from the proxy object before it connects and used again afterwards, which
// shows what such an early config can still do: its properties stay out of reach, while its
// filters can be read and changed.
TEST_F(Dll, ForwardsTheCamerasRawEventsAndKeepsTheHostsFilters)
{
    Start();
    Camera camera("{\"events\": {\"count\": 3, \"pullWait\": 0}}");
    const auto connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
    Ptr<IRawEventConfig> early;
    ASSERT_EQ(connect.As<IOnvifDeviceProxy>()->get_RawEventConfig(early.Put()), S_OK);
    const auto sink = comkit::Make<RawSink>();
    // Advised before the connection, so that no message fired while Connect still runs can be
    // missed.
    Advise(connect.Get(), DIID_IRawEvents, static_cast<IDispatch*>(sink.Get()));
    Ptr<IDeviceProxy> proxy;
    ASSERT_EQ(ConnectTo(connect.Get(), camera.Url(), &proxy), crConnected);

    // WaitFor returns whatever has come when the time is up, perhaps fewer than three, so the size
    // is asserted before messages[0] is read.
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
    // The two Han characters fit in no Western code page, so a filter narrowed to one on its way
    // would come back changed.
    const BSTR changed = SysAllocString(L"tns1:Gr\u00fc\u00dfe/\u6f22\u5b57");
    EXPECT_EQ(topic->put_Filter(changed), S_OK);
    // Fetched anew from the config, so that the text is read back through it and not through the
    // pointer just written to.
    ASSERT_EQ(early->get_TopicExpression(again.Put()), S_OK);
    ASSERT_EQ(again->get_Filter(&filter), S_OK);
    EXPECT_STREQ(filter, changed) << "every character is kept";
    SysFreeString(filter);
    SysFreeString(changed);
    EXPECT_EQ(proxy->Disconnect(), S_OK);
}

TEST_F(Dll, HandsOutFactoriesOnlyForItsCreatableClassesAndStaysLoaded)
{
    // Starts as a non-null value, so that the null found below must have been written by the
    // refused call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(CLSID_COpenCore, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(m_getClassObject(CLSID_VideoInput, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    const auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
    ASSERT_TRUE(canUnload);
    // The fixture still holds its core here.
    EXPECT_EQ(canUnload(), S_FALSE);
}

TEST_F(Dll, CoreStopsWithoutAStartTwiceAndStartsAgain)
{
    // Open makes the core without starting it, so the first call meets a core that never ran. The
    // fixture's Close relies on this too, since it shuts down after every test, started or not.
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
    // With position 0, rfind can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(L"ONVIFOpenCore\r\n", 0), 0u);
    EXPECT_NE(text.find(L"m_defaultHeap:   "), std::wstring::npos);
    EXPECT_EQ(m_core->Shutdown(), S_OK);
    // Left running, so that the fixture's Close has a restarted core to shut down.
    Start();
}

TEST_F(Dll, ConnectGivesNotConnectedForWhatItCannotUseAndThenConnects)
{
    Camera camera;
    const std::string port = std::to_string(camera.Port());
    const char* unusable[] = {"https://127.0.0.1:"
                              "443/onvif/device_service",
                              "rtsp://127.0.0.1/x", "http://camera.example/onvif/device_service", "not a url", ""};
    {
        // The camera is already up and its URL is good, which leaves the core as the reason for
        // the refusal.
        const auto stopped = Connect(camera.Url());
        EXPECT_EQ(stopped.result, crNotConnected) << "the core is not started";
        EXPECT_FALSE(stopped.proxy);
    }
    Start();
    for (const char* url : unusable) {
        // ConnectTo itself expects S_OK from Connect, so an unusable URL shows in the result and
        // the empty proxy, not in the HRESULT.
        const auto c = Connect(url);
        EXPECT_EQ(c.result, crNotConnected) << url;
        EXPECT_FALSE(c.proxy) << url;
    }
    const auto closed = Connect("http://127.0.0.1:1/onvif/device_service");
    EXPECT_EQ(closed.result, crNotConnected);

    const auto c = Connect(camera.Url());
    EXPECT_EQ(c.result, crConnected);
    ASSERT_TRUE(c.proxy);
    ConnectResultEnum state{};
    EXPECT_EQ(c.proxy->get_ConnectionState(&state), S_OK);
    EXPECT_EQ(state, crConnected);
    Ptr<IDeviceInfo> info;
    ASSERT_EQ(c.proxy->get_Info(info.Put()), S_OK);
    BSTR description = nullptr;
    EXPECT_EQ(info->get_Description(&description), S_OK);
    EXPECT_STREQ(description, L"Dome 4");
    SysFreeString(description);
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    // WaitFor returns everything received so far, so a single value also shows that connecting
    // fired no state of its own.
    EXPECT_EQ(c.sink->WaitFor(1), std::vector<LONG>{crDisconnected});
    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    // This wait is meant to run out: one value never satisfies a count of 2, so after 300 ms the
    // list comes back unchanged.
    EXPECT_EQ(c.sink->WaitFor(2, 300ms), std::vector<LONG>{crDisconnected}) << "a second Disconnect fires nothing";
}

TEST_F(Dll, AWrongPasswordIsRefusedWithoutAnEvent)
{
    Start();
    Camera camera("{\"auth\": [\"digest\"]}");
    const auto c = Connect(camera.Url("admin", "wrong"));
    // A camera that answers but refuses the password gives crConnectFailed, whereas the closed
    // port and the unusable URLs of the test above give crNotConnected.
    EXPECT_EQ(c.result, crConnectFailed);
    EXPECT_FALSE(c.proxy);
    EXPECT_TRUE(c.sink->WaitFor(1, 300ms).empty());
    EXPECT_EQ(Connect(camera.Url()).result, crConnected) << "the next Connect works";
}

TEST_F(Dll, ModelNeedsAConnectionAndAnswersNullOutPointers)
{
    Start();
    const auto idle = Create<IDeviceProxy>(CLSID_DeviceProxy);
    IVideoInputs* inputs = nullptr;
    EXPECT_EQ(idle->get_VideoInputs(&inputs), E_UNEXPECTED);
    IRelays* relays = nullptr;
    EXPECT_EQ(idle->get_Relays(&relays), E_UNEXPECTED);
    Ptr<IAlarmInputs> alarms;
    // Unlike the video inputs and relays, the alarm inputs are handed out without a connection.
    EXPECT_EQ(idle->get_AlarmInputs(alarms.Put()), S_OK);
    EXPECT_EQ(idle->get_ConnectionState(nullptr), E_POINTER);
    EXPECT_EQ(idle->get_VideoInputs(nullptr), E_POINTER);
    LONG alarmState = 0;
    // The out value is written although the call fails: alarmState goes from 0 to 1.
    EXPECT_EQ(idle->get_AlarmState(&alarmState), E_NOTIMPL);
    EXPECT_EQ(alarmState, 1);
    Ptr<IUnknown> found;
    const BSTR iid = SysAllocString(L"{6334CB61-79B5-4F92-A98F-30C017804F2D}");
    EXPECT_EQ(idle->GetInterface(iid, found.Put()), S_OK);
    SysFreeString(iid);
    const BSTR bad = SysAllocString(L"{not a guid}");
    EXPECT_EQ(idle->GetInterface(bad, found.Put()), E_FAIL);
    EXPECT_FALSE(found);
    SysFreeString(bad);
    const auto classInfo = idle.As<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    GUID events{};
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_TRUE(IsEqualGUID(events, DIID_IDeviceProxyEvents));
    // The events GUID still holds the answer of the call before, so GUID_NULL shows that a refused
    // kind clears it.
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &events), E_INVALIDARG);
    EXPECT_TRUE(IsEqualGUID(events, GUID_NULL));
    DISPID id = 0;
    // All capitals, because the lookup of a name must ignore case.
    LPOLESTR name = const_cast<LPOLESTR>(L"CONNECTIONSTATE");
    EXPECT_EQ(idle->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 4);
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
    // Starts as true, so that the false must come from GetState, which answers so even right after
    // a successful SetState(VARIANT_TRUE).
    VARIANT_BOOL state = VARIANT_TRUE;
    EXPECT_EQ(relay->GetState(&state), S_OK);
    EXPECT_EQ(state, VARIANT_FALSE);

    Ptr<IVideoInputs> inputs;
    ASSERT_EQ(c.proxy->get_VideoInputs(inputs.Put()), S_OK);
    const auto input = ItemOf<IVideoInput>(inputs.Get(), 1);
    Ptr<ICameraController> controller;
    ASSERT_EQ(input->get_CameraController(controller.Put()), S_OK);
    // The refused moves must not reach the camera either: the count of exactly two moves below
    // would show them.
    EXPECT_EQ(controller->ContinuousMove(101, 0, 0, 1), E_INVALIDARG);
    EXPECT_EQ(controller->ContinuousMove(0, -101, 0, 1), E_INVALIDARG);
    // LONG_MIN has no positive counterpart in a LONG, so a range check that takes the absolute
    // value first would let it through.
    EXPECT_EQ(controller->ContinuousMove(0, 0, LONG_MIN, 0), E_INVALIDARG);
    EXPECT_EQ(controller->ContinuousMove(1, 0, 0, 2), E_NOTIMPL);
    EXPECT_EQ(controller->ContinuousMove(50, 0, 0, 1), S_OK);
    EXPECT_EQ(controller->ContinuousMove(0, 0, 0, 1), S_OK);

    // The methods may return before the camera has the requests, so this polls for up to 5 s and
    // leaves the verdict to the asserts after it.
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
    // The host's 50 arrives as 0.5, a hundredth of its value. The move of all zeros is sent as
    // well, with a speed of 0.
    EXPECT_NE(Camera::Field(moves[0], "body").find("<tt:PanTilt x=\"0.5\" y=\"0\">"), std::string::npos);
    EXPECT_NE(Camera::Field(moves[1], "body").find("<tt:PanTilt x=\"0\" y=\"0\">"), std::string::npos);

    EXPECT_EQ(c.proxy->Disconnect(), S_OK);
    // The controller and the relay outlive the session in the host's hands, and from then on must
    // refuse their calls.
    EXPECT_EQ(controller->ContinuousMove(50, 0, 0, 1), E_UNEXPECTED);
    EXPECT_EQ(relay->SetState(VARIANT_TRUE), E_UNEXPECTED);
}

TEST_F(Dll, AProxyReleasedWhileConnectedEndsItsSession)
{
    Start();
    // Declared outside the block, so that the camera is still there when the proxy is released.
    Camera camera;
    {
        auto c = Connect(camera.Url());
        ASSERT_EQ(c.result, crConnected);
        EXPECT_EQ(ConnectTo(c.connect.Get(), camera.Url()), crConnected) << "a second Connect ends the first";
        EXPECT_TRUE(c.sink->WaitFor(1, 300ms).empty()) << "without the host's state 6";
    }
    // The block has released the proxy without a Disconnect, and the core must still shut down
    // normally.
    EXPECT_EQ(m_core->Shutdown(), S_OK);
}

} // namespace
} // namespace onviftqv::test
