#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tptz-get-presets.h"
#include "onvif/device/device.h"
#include "onvif/device/init-request.h"
#include "onvif/reqs/set-preset-request.h"
#include "onvif/reqs/set-relay-request.h"
#include "onvif/session/camera.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/raw-event-forward-request.h"
#include "onvif/soap/soap-error-category.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"
#include "onvif/soap/transaction-manager.h"
#include "zebbase/req/error-category.h"
#include "zebbase/req/thread-pool.h"

namespace ONVIF {
namespace {

using test::Camera;

DeviceTimings Quick()
{
    DeviceTimings timings;
    timings.keepAliveInterval = zebbase::Time::FromSeconds(600);
    timings.eventPullPause = zebbase::Time::FromSeconds(1);
    timings.responseTime = zebbase::Time::FromSeconds(3);
    return timings;
}

template <class Request>
void Finish(const std::shared_ptr<Request>& request)
{
    request->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    request->Wait();
}

class Session : public testing::Test {
protected:
    void SetUp() override
    {
        zebbase::AsyncRuntime::AddInstanceRef();
        zebbase::AsyncRuntime::Startup();
    }
    void TearDown() override
    {
        for (auto& device : m_devices)
            device->Disconnect();
        m_devices.clear();
        zebbase::AsyncRuntime::Shutdown();
        zebbase::AsyncRuntime::ReleaseInstanceRef();
    }

    std::shared_ptr<Device> Connect(const std::string& url, zebbase::Status expected = zebbase::Status::Succeeded)
    {
        auto device = CreateDevice(zebbase::URL::Parse(url), Quick());
        m_devices.push_back(device);
        const auto init = device->CreateInitRequest();
        Finish(init);
        EXPECT_EQ(init->GetStatus(), expected) << init->GetError().message();
        m_initError = init->GetError();
        return device;
    }

    std::vector<std::shared_ptr<Device>> m_devices;
    std::error_code m_initError;
};

TEST_F(Session, InitialisesTheModelWhateverAuthenticationTheCameraDemands)
{
    for (const char* auth : {"[]", "[\"digest\"]", "[\"wsse\"]", "[\"digest\", \"wsse\"]"}) {
        Camera camera(std::string("{\"auth\": ") + auth + "}");
        const auto device = Connect(camera.Url());
        const auto& info = device->GetDeviceInfo();
        const auto& description = device->GetDescription();
        EXPECT_EQ(description.manufacturer, "Tessaly") << auth;
        EXPECT_EQ(description.model, L"Dome 4");
        EXPECT_TRUE(description.hasPtz);
        EXPECT_EQ(description.relayOutputCount, 2);
        EXPECT_EQ(description.flags, 0u);
        ASSERT_EQ(info.profiles.size(), 3u) << auth;
        EXPECT_EQ(info.profiles.front().videoSource.width, 320);
        EXPECT_TRUE(info.profiles.front().ptzConfiguration.present);
        EXPECT_EQ(info.audioSources.size(), 1u);
        EXPECT_EQ(info.relayOutputs.size(), 2u);
        EXPECT_NE(info.eventProperties.find("GetEventPropertiesResponse"), std::string::npos);
        for (const char* operation : {"GetCapabilities", "GetDeviceInformation", "GetVideoSources", "GetAudioSources",
                                      "GetProfiles", "GetRelayOutputs", "GetEventProperties"})
            EXPECT_FALSE(camera.Calls(operation).empty()) << operation << " with " << auth;
    }
}

TEST_F(Session, AWrongPasswordFailsAsAnAuthenticationFailure)
{
    Camera camera("{\"auth\": [\"digest\"]}");
    Connect(camera.Url("admin", "wrong"), zebbase::Status::Failed);
    EXPECT_TRUE(m_initError == make_error_condition(Error::OK))
        << m_initError.category().name() << " " << m_initError.value();
}

// Four of the seven calls are needed; the relays, the audio sources and the event properties may fail.
TEST_F(Session, EndsTheInitialisationOnlyForTheCallsItNeeds)
{
    const struct {
        const char* operation;
        bool ends;
        std::uint32_t flags;
    } cases[] = {
        {"GetCapabilities", true, 0},
        {"GetDeviceInformation", true, 0},
        {"GetVideoSources", true, 0},
        {"GetProfiles", true, 0},
        {"GetAudioSources", false, 0},
        {"GetRelayOutputs", false, DescriptionFlag::RelayOutputsFailed},
        {"GetEventProperties", false, DescriptionFlag::EventPropertiesFailed},
    };
    for (const auto& c : cases) {
        Camera camera(std::string("{\"behaviour\": [{\"operation\": \"") + c.operation +
                      "\", \"action\": \"fault\", \"code\": \"Receiver\", \"subcode\": \"ter:Action\"}]}");
        const auto device = Connect(camera.Url(), c.ends ? zebbase::Status::Failed : zebbase::Status::Succeeded);
        EXPECT_EQ(device->GetDescription().flags, c.flags) << c.operation;
        if (c.ends) {
            EXPECT_EQ(m_initError.category(), GetSoapErrorCategory()) << c.operation;
        }
    }
}

TEST_F(Session, SendsEachCallToTheAddressItBelongsToOrFailsAtOnce)
{
    const struct {
        const char* name;
        const char* services;
        bool connects;
        bool nat;
    } cases[] = {
        {"behind a forwarded port",
         "{\"device\": {\"xaddr\": \"http://192.168.7.9/onvif/device_service\"}, \"media\": {\"xaddr\": "
         "\"http://192.168.7.9/onvif/media_service\"}, \"ptz\": {\"xaddr\": \"http://192.168.7.9/onvif/ptz_service\"}, "
         "\"events\": {\"xaddr\": \"http://192.168.7.9/onvif/event_service\", \"pullpoint\": "
         "\"http://192.168.7.9/onvif/pullpoint\"}, \"deviceio\": {\"xaddr\": "
         "\"http://192.168.7.9/onvif/deviceio_service\"}}",
         true, true},
        {"on ports of their own", "{\"media\": {\"port\": \"own\"}, \"events\": {\"port\": \"own\"}}", true, false},
        {"with a host name",
         "{\"device\": {\"xaddr\": \"http://camera.example/onvif/device_service\"}, \"media\": "
         "{\"port\": \"own\"}}",
         true, false},
        {"with an empty device address", "{\"device\": {\"xaddr\": \"\"}}", true, false},
        {"without media", "{\"media\": null}", false, false},
    };
    for (const auto& c : cases) {
        Camera camera(std::string("{\"services\": ") + c.services + "}");
        const auto started = std::chrono::steady_clock::now();
        const auto device = Connect(camera.Url(), c.connects ? zebbase::Status::Succeeded : zebbase::Status::Failed);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.name;
        EXPECT_EQ(device->GetTransactionManager()->NatDetected(), c.nat) << c.name;
        for (const auto& call : camera.Calls())
            EXPECT_EQ(Camera::Field(call, "service") != "null" && !Camera::Field(call, "service").empty(), true)
                << c.name << ": " << call;
        if (!c.connects)
            continue;
        const auto uri = device->MakeRtspUrlRequestFactory("main", TransportType::UDPUnicast)();
        Finish(uri);
        ASSERT_EQ(uri->GetStatus(), zebbase::Status::Succeeded) << c.name << ": " << uri->GetError().message();
        const auto& [url, nat] = uri->GetResult();
        EXPECT_EQ(nat, c.nat) << c.name;
        if (c.nat) {
            EXPECT_EQ(url.GetPort(), camera.Port()) << "the stream is reached through the forwarded port";
            EXPECT_EQ(url.ToStringA().rfind("rtsp://127.0.0.1:", 0), 0u) << url.ToStringA();
        }
    }
}

struct StoredPreset {
    std::string token;
    std::string name;
    float pan;
};

std::vector<StoredPreset> Presets(const std::shared_ptr<Device>& device)
{
    _tptz__GetPresets request{"main"};
    const __tptz__GetPresets wrapper{&request};
    const auto call = MakeCall<_tptz__GetPresetsResponse>(device->GetTransactionManager(), Service::PTZ,
                                                          Operation::tptz__GetPresets, wrapper);
    Finish(call);
    std::vector<StoredPreset> presets;
    const auto* response = call->GetResult();
    for (int i = 0; response && i < response->__sizePreset; ++i) {
        const auto& preset = response->Preset[i];
        const auto* position = preset.PTZPosition;
        presets.push_back({preset.token ? preset.token : "(none)", preset.Name ? preset.Name : "",
                           position && position->PanTilt ? position->PanTilt->x : -9.0f});
    }
    return presets;
}

// The pan of the one preset of the host's number 7, or -9 when there isn't exactly one.
float PanOfSeven(const std::vector<StoredPreset>& presets)
{
    float pan = -9.0f;
    int found = 0;
    for (const auto& preset : presets) {
        if (preset.name == "Ombravel7" && preset.token != "(none)") {
            pan = preset.pan;
            ++found;
        }
    }
    return found == 1 ? pan : -9.0f;
}

TEST_F(Session, StoresAndRecallsPresetsByTheHostsNumberAndLeavesForeignOnesAlone)
{
    Camera camera("{\"presets\": [{\"token\": \"f1\", \"name\": \"Ombravel12345678901234567890\", \"position\": [0.5, "
                  "0, 0]}, {\"token\": null, \"name\": \"Ombravel9\"}, {\"token\": \"f3\", \"name\": \"Door\"}]}");
    const auto device = Connect(camera.Url());
    const PresetName seven(7, L"");
    std::vector<float> stored;
    for (const auto& move : {0.25f, 0.5f}) {
        Finish(device->ContinuousMove("main", move, 0, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Finish(device->ContinuousMove("main", 0, 0, 0));
        const auto store = device->CreateSetPresetRequest("main", seven);
        Finish(store);
        EXPECT_EQ(store->GetStatus(), zebbase::Status::Succeeded) << store->GetError().message();
        stored.push_back(PanOfSeven(Presets(device)));
    }
    EXPECT_GT(stored[0], 0.0f);
    EXPECT_GT(stored[1], stored[0]) << "storing again moves the one preset to the later position";
    const auto go = device->CreateGotoPresetRequest("main", seven);
    Finish(go);
    EXPECT_EQ(go->GetStatus(), zebbase::Status::Succeeded) << go->GetError().message();

    const auto presets = Presets(device);
    EXPECT_EQ(PanOfSeven(presets), stored[1]);
    ASSERT_EQ(presets.size(), 4u) << "the foreign presets stay";
    EXPECT_EQ(presets[0].name, "Ombravel12345678901234567890");
    EXPECT_EQ(presets[0].pan, 0.5f);
    EXPECT_EQ(presets[1].name, "Ombravel9");

    const auto missing = device->CreateGotoPresetRequest("main", PresetName(8, L""));
    Finish(missing);
    EXPECT_EQ(missing->GetError(), MakeSoapError(43));
}

TEST_F(Session, GivesUpStoringAfterThreeRefusals)
{
    for (int refusals : {2, 3}) {
        Camera camera("{\"behaviour\": [{\"operation\": \"SetPreset\", \"action\": \"fault\", \"code\": \"Sender\", "
                      "\"subcode\": \"ter:InvalidArgVal\", \"detail\": \"ter:PresetExist\", \"times\": " +
                      std::to_string(refusals) + "}]}");
        const auto device = Connect(camera.Url());
        const auto store = device->CreateSetPresetRequest("main", PresetName(3, L""));
        Finish(store);
        if (refusals == 2) {
            EXPECT_EQ(store->GetStatus(), zebbase::Status::Succeeded) << store->GetError().message();
        } else {
            EXPECT_EQ(store->GetError(), MakeSoapError(30));
        }
        EXPECT_EQ(camera.Calls("SetPreset").size(), 3u);
        EXPECT_EQ(camera.Calls("GetPresets").size(), 3u);
    }
}

TEST_F(Session, KeepsOnlyTheFirstAndTheLastOfABurstOfMoves)
{
    Camera camera("{\"behaviour\": [{\"operation\": \"ContinuousMove\", \"action\": \"delay\", \"seconds\": 0.3, "
                  "\"times\": 1}]}");
    const auto device = Connect(camera.Url());
    std::vector<std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__ContinuousMoveResponse*>>> moves;
    for (int i = 0; i < 6; ++i)
        moves.push_back(device->ContinuousMove("main", i == 5 ? 0.0f : 0.1f * static_cast<float>(i + 1), 0, 0));
    for (const auto& move : moves)
        move->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    for (const auto& move : moves)
        move->Wait();
    const auto sent = camera.Calls("ContinuousMove");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(Camera::Field(sent.back(), "body").find("<tt:PanTilt x=\"0\" y=\"0\">"), std::string::npos)
        << sent.back();
    EXPECT_LE(sent.size(), 2u);
}

class Collector : public std::enable_shared_from_this<Collector> {
public:
    std::vector<std::string> items;
    std::mutex mutex;
};

TEST_F(Session, DeliversNumberedEventsInOrderAndPacesIdlePulls)
{
    Camera camera("{\"events\": {\"count\": 5, \"pullWait\": 0}}");
    const auto device = Connect(camera.Url());
    const auto listener = device->CreateRawEventForwardRequest();
    auto collected = std::make_shared<Collector>();
    listener->Start([collected, listener](const std::shared_ptr<zebbase::IRequest>&) {
        const std::scoped_lock lock(collected->mutex);
        while (listener->Next())
            collected->items.push_back(listener->Get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    listener->Cancel();
    listener->Wait();
    const auto pulls = camera.Calls("PullMessages");
    EXPECT_GE(pulls.size(), 3u);
    EXPECT_LE(pulls.size(), 6u) << "a camera that answers at once is pulled about once a second";
    for (const auto& pull : pulls)
        EXPECT_FALSE(Camera::Field(pull, "subscriptionId").empty()) << pull;
    const std::scoped_lock lock(collected->mutex);
    std::string all;
    for (const auto& item : collected->items)
        all += item;
    std::size_t at = 0;
    for (int n = 1; n <= 5; ++n) {
        const auto found = all.find("Name=\"Number\" Value=\"" + std::to_string(n) + "\"", at);
        EXPECT_NE(found, std::string::npos) << n;
        at = found == std::string::npos ? at : found;
    }
    const auto before = camera.Calls("PullMessages").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(camera.Calls("PullMessages").size(), before) << "no pull after the cancel";
}

TEST_F(Session, SwitchesARelayAfterSettingItUp)
{
    Camera camera;
    const auto device = Connect(camera.Url());
    const auto relay = device->CreateSetRelayRequest("relay1", false);
    Finish(relay);
    EXPECT_EQ(relay->GetStatus(), zebbase::Status::Succeeded) << relay->GetError().message();
    EXPECT_TRUE(relay->GetResult());
    const auto calls = camera.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(Camera::Field(calls[calls.size() - 2], "operation"), "SetRelayOutputSettings");
    EXPECT_EQ(Camera::Field(calls.back(), "operation"), "SetRelayOutputState");
    EXPECT_NE(Camera::Field(calls.back(), "body").find(">active<"), std::string::npos);
    EXPECT_NE(Camera::Field(calls[calls.size() - 2], "body").find(">Bistable<"), std::string::npos);
}

// The host may release a device while the camera holds back its answer: every request ends and the manager goes.
TEST_F(Session, EndsEveryRequestWhenTheDeviceGoesWhileTheCameraHoldsItsAnswer)
{
    for (const char* held : {"SetRelayOutputSettings", "GetProfiles", "GetPresets", "PullMessages"}) {
        Camera camera(std::string("{\"behaviour\": [{\"operation\": \"") + held +
                      "\", \"action\": \"delay\", \"seconds\": 30}]}");
        auto device = CreateDevice(zebbase::URL::Parse(camera.Url()), Quick());
        std::weak_ptr<TransactionManager> manager = device->GetTransactionManager();
        std::shared_ptr<zebbase::IRequest> request;
        if (std::string(held) == "GetProfiles") {
            request = device->CreateInitRequest();
        } else {
            const auto init = device->CreateInitRequest();
            Finish(init);
            if (std::string(held) == "SetRelayOutputSettings")
                request = device->CreateSetRelayRequest("relay1", true);
            else if (std::string(held) == "GetPresets")
                request = device->CreateGotoPresetRequest("main", PresetName(1, L""));
            else
                request = device->CreateRawEventForwardRequest();
        }
        request->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        device->Disconnect();
        device.reset();
        if (std::string(held) == "PullMessages")
            request->Cancel();
        request->Wait();
        EXPECT_TRUE(zebbase::IsFinal(request->GetStatus())) << held;
        request.reset();
        for (int i = 0; i < 50 && !manager.expired(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(manager.expired()) << held;
    }
}

} // namespace
} // namespace ONVIF
