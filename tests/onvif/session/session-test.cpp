#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tptz-get-presets.h"
#include "onvif/device/device-registry.h"
#include "onvif/device/device.h"
#include "onvif/device/init-request.h"
#include "onvif/reqs/event-request.h"
#include "onvif/reqs/goto-preset-request.h"
#include "onvif/reqs/set-preset-request.h"
#include "onvif/reqs/set-relay-request.h"
#include "onvif/session/camera.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/raw-event-forward-request.h"
#include "onvif/soap/soap-error-category.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"
#include "onvif/soap/transaction-manager.h"
#include "support/recording-sink.h"
#include "zebbase/log/logger-info.h"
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

using Clock = std::chrono::steady_clock;

// Waits, for at most 20 s, until the camera has answered that many calls of the operation.
bool WaitForCalls(const Camera& camera, const std::string& operation, std::size_t count)
{
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        if (camera.Calls(operation).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Lets a call that was on the wire when its request was cancelled be answered, and gives the count after that.
std::size_t SettledCount(const Camera& camera, const std::string& operation)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return camera.Calls(operation).size();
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

    void DeliverNumberedEvents(const std::string& reference);
    void KeepAlive(const std::string& behaviour);

    std::vector<std::shared_ptr<Device>> m_devices;
    std::error_code m_initError;
};

TEST_F(Session, InitialisesTheModelWhateverAuthenticationTheCameraDemands)
{
    for (const std::string auth : {"[]", "[\"digest\"]", "[\"wsse\"]", "[\"digest\", \"wsse\"]"}) {
        Camera camera("{\"auth\": " + auth + "}");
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
        if (Camera::Validates()) {
            for (const auto& call : camera.Calls()) {
                const bool refused = Camera::Field(call, "status") == "401" ||
                                     Camera::Field(call, "fault") == "ter:NotAuthorized"; // before it was read
                if (!refused) {
                    EXPECT_EQ(Camera::Field(call, "valid"), "true") << call;
                }
            }
        }
    }
}

class Collector : public std::enable_shared_from_this<Collector> {
public:
    std::vector<std::string> items;
    std::mutex mutex;
};

// Starts the listener, keeping every raw event that it forwards.
template <class Listener>
std::shared_ptr<Collector> Collect(const std::shared_ptr<Listener>& listener)
{
    auto collected = std::make_shared<Collector>();
    listener->Start([collected, listener](const std::shared_ptr<zebbase::IRequest>&) {
        const std::scoped_lock lock(collected->mutex);
        while (listener->Next())
            collected->items.push_back(listener->Get());
    });
    return collected;
}

// Moves the process clock, which a host calibrates to its own, away from the system's for the life of an object.
class ClockOffset {
public:
    explicit ClockOffset(std::int64_t seconds) : m_seconds(seconds) { Move(seconds); }
    ~ClockOffset() { Move(-m_seconds); }
    ClockOffset(const ClockOffset&) = delete;
    ClockOffset& operator=(const ClockOffset&) = delete;

private:
    static void Move(std::int64_t seconds)
    {
        zebbase::Time::Calibrate(zebbase::Time::Now().ticks + seconds * zebbase::Time::TicksPerSecond, 90);
    }
    std::int64_t m_seconds;
};

// Every operation against a camera as strict as real ones: Digest nonces that go stale after two uses, tokens held
// against the camera's clock, and answers chunked, closed after or in HTTP/1.0. The process clock runs an hour off
// the system's, as a host's clock may.
TEST_F(Session, RunsEveryOperationWhateverTheCameraDemandsAndHowItAnswers)
{
    const ClockOffset offset(3600);
    const struct {
        const char* auth;
        const char* http;
    } cases[] = {
        {"[\"digest\"]", "{}"},
        {"[\"wsse\"]", "{\"framing\": \"chunked\"}"},
        {"[\"digest\", \"wsse\"]", "{\"connection\": \"close\"}"},
        {"[\"digest\", \"wsse\"]", "{\"version\": \"1.0\"}"},
        {"[\"digest\"]", "{\"framing\": \"chunked\", \"connection\": \"close\"}"},
    };
    for (const auto& c : cases) {
        const std::string mode = std::string(c.auth) + " " + c.http;
        Camera camera(std::string("{\"auth\": ") + c.auth + ", \"http\": " + c.http +
                      ", \"digest\": {\"nonceUses\": 2}, \"wsse\": {\"clockSkew\": 90}, \"events\": {\"count\": 1, "
                      "\"pullWait\": 0}}");
        const auto device = Connect(camera.Url());
        ASSERT_EQ(device->GetDeviceInfo().profiles.size(), 3u) << mode;

        const auto relay = device->CreateSetRelayRequest("relay1", false);
        Finish(relay);
        EXPECT_TRUE(relay->GetResult()) << mode << ": " << relay->GetError().message();
        const auto store = device->CreateSetPresetRequest("main", PresetName(4, L""));
        Finish(store);
        EXPECT_EQ(store->GetStatus(), zebbase::Status::Succeeded) << mode << ": " << store->GetError().message();
        const auto go = device->CreateGotoPresetRequest("main", PresetName(4, L""));
        Finish(go);
        EXPECT_EQ(go->GetStatus(), zebbase::Status::Succeeded) << mode << ": " << go->GetError().message();
        const auto uri = device->MakeRtspUrlRequestFactory("main", TransportType::TCP)();
        Finish(uri);
        EXPECT_EQ(uri->GetStatus(), zebbase::Status::Succeeded) << mode << ": " << uri->GetError().message();

        const auto listener = device->CreateRawEventForwardRequest();
        const auto collected = Collect(listener);
        EXPECT_TRUE(WaitForCalls(camera, "PullMessages", 2)) << mode;
        listener->Cancel();
        listener->Wait();
        const std::scoped_lock lock(collected->mutex);
        ASSERT_FALSE(collected->items.empty()) << mode;
        EXPECT_NE(collected->items.front().find("Name=\"Number\" Value=\"1\""), std::string::npos) << mode;
        for (const auto& call : camera.Calls()) { // nothing failed but the refusals that ask for credentials
            const auto status = Camera::Field(call, "status");
            EXPECT_TRUE(status == "200" || status == "401" || Camera::Field(call, "fault") == "ter:NotAuthorized")
                << mode << ": " << call;
        }
        EXPECT_FALSE(camera.Calls("GetStreamUri").empty()) << mode;
    }
}

TEST_F(Session, AWrongPasswordFailsAsAnAuthenticationFailure)
{
    Camera camera("{\"auth\": [\"digest\"]}");
    Connect(camera.Url("admin", "wrong"), zebbase::Status::Failed);
    EXPECT_TRUE(m_initError == make_error_condition(Error::OK))
        << m_initError.category().name() << " " << m_initError.value();
}

// The relays are read whenever the capabilities count any, a single one as well as several, and asked for only then.
TEST_F(Session, ReadsTheRelaysOfACameraThatCountsAny)
{
    const struct {
        const char* relays;
        std::vector<std::string> tokens;
    } cases[] = {
        {"[]", {}},
        {R"([{"token": "only", "mode": "Bistable", "delay": "PT2S", "idle": "open"}])", {"only"}},
        {R"([{"token": "r1", "mode": "Monostable", "delay": "PT5S", "idle": "closed"},
             {"token": "r2", "mode": "Bistable", "delay": "PT0S", "idle": "open"}])",
         {"r1", "r2"}},
    };
    for (const auto& c : cases) {
        Camera camera(std::string(R"({"relays": )") + c.relays + "}");
        const auto device = Connect(camera.Url());
        const auto& relays = device->GetDeviceInfo().relayOutputs;
        EXPECT_EQ(device->GetDescription().relayOutputCount, static_cast<std::int64_t>(c.tokens.size())) << c.relays;
        EXPECT_EQ(device->GetDescription().flags, 0u) << c.relays;
        EXPECT_EQ(camera.Calls("GetRelayOutputs").size(), c.tokens.empty() ? 0u : 1u) << c.relays;
        ASSERT_EQ(relays.size(), c.tokens.size()) << c.relays;
        for (const auto& token : c.tokens)
            EXPECT_EQ(relays.count(token), 1u) << token;
        if (const auto only = relays.find("only"); only != relays.end()) {
            EXPECT_EQ(only->second.bistable, 1);
            EXPECT_EQ(only->second.delayTime, "PT2S");
            EXPECT_EQ(only->second.idleOpen, 1);
        }
    }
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
        const char* scenario;
        bool connects;
        bool nat;
    } cases[] = {
        {"behind a forwarded port", "\"nat\": \"192.168.7.9\"", true, true},
        {"on ports of their own", "\"services\": {\"media\": {\"port\": \"own\"}, \"events\": {\"port\": \"own\"}}",
         true, false},
        {"with a host name",
         "\"services\": {\"device\": {\"xaddr\": \"http://camera.example/onvif/device_service\"}, \"media\": "
         "{\"port\": \"own\"}}",
         true, false},
        {"with an empty device address", "\"services\": {\"device\": {\"xaddr\": \"\"}}", true, false},
        {"without media", "\"services\": {\"media\": null}", false, false},
    };
    zebbase::test::InstalledDispatcher log;
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0; // every trace
    for (const auto& c : cases) {
        Camera camera(std::string("{") + c.scenario +
                      ", \"stream\": {\"uri\": \"{scheme}://viewer:streampw@{host}:{port}/{path}\"}}");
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
            // Asked over TCP, whatever the caller wanted, and reached where the device was.
            EXPECT_NE(
                Camera::Field(camera.Calls("GetStreamUri").back(), "body").find("<tt:Protocol>HTTP</tt:Protocol>"),
                std::string::npos);
            EXPECT_EQ(url.GetPort(), camera.Port()) << "the stream is reached through the forwarded port";
            EXPECT_EQ(url.ToStringA().rfind("rtsp://viewer:streampw@127.0.0.1:", 0), 0u) << url.ToStringA();
        }
    }
    bool traced = false;
    bool rewritten = false;
    for (const auto& record : log.recording->Records()) {
        EXPECT_EQ(record.text.find("streampw"), std::string::npos) << record.level << ": " << record.text;
        traced = traced || record.text.rfind("Conn ID: ", 0) == 0;
        rewritten = rewritten || record.text.rfind("Overwriting received rtsp url ", 0) == 0;
    }
    EXPECT_TRUE(traced) << "the transport's traces were looked at";
    EXPECT_TRUE(rewritten);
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
                  "0, 0]}, {\"token\": null, \"name\": \"Ombravel9\"}, {\"token\": \"f3\", \"name\": \"Door\"}, "
                  "{\"token\": \"twin1\", \"name\": \"Ombravel5\"}, {\"token\": \"twin2\", \"name\": \"Ombravel5\"}]}");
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
    ASSERT_EQ(presets.size(), 6u) << "the foreign presets stay";
    EXPECT_EQ(presets[0].name, "Ombravel12345678901234567890");
    EXPECT_EQ(presets[0].pan, 0.5f);
    EXPECT_EQ(presets[1].name, "Ombravel9");

    const auto twin = device->CreateGotoPresetRequest("main", PresetName(5, L""));
    Finish(twin);
    EXPECT_EQ(twin->GetStatus(), zebbase::Status::Succeeded) << twin->GetError().message();
    EXPECT_NE(Camera::Field(camera.Calls("GotoPreset").back(), "body").find(">twin1<"), std::string::npos)
        << "of two presets with one number the first counts";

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

// A camera that drops the connection instead of answering fails the preset request, however far it got.
TEST_F(Session, FailsAPresetWhoseCallIsCutOff)
{
    for (const char* operation : {"SetPreset", "GotoPreset"}) {
        Camera camera("{\"presets\": [{\"token\": \"p1\", \"name\": \"Ombravel3\"}], \"behaviour\": "
                      "[{\"operation\": \"" +
                      std::string(operation) + "\", \"action\": \"close\"}]}");
        const auto device = Connect(camera.Url());
        std::shared_ptr<PresetRequest> request;
        if (std::string(operation) == "SetPreset")
            request = device->CreateSetPresetRequest("main", PresetName(3, L""));
        else
            request = device->CreateGotoPresetRequest("main", PresetName(3, L""));
        Finish(request);
        EXPECT_EQ(request->GetStatus(), zebbase::Status::Failed) << operation;
        EXPECT_FALSE(camera.Calls(operation).empty()) << operation;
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

// However the camera names the subscription: by an id whose namespace is declared on it, around it, as the default or
// on an element that holds it, or by the pull point's path alone.
TEST_F(Session, DeliversNumberedEventsInOrderAndPacesIdlePulls)
{
    for (const std::string reference :
         {"\"subscriptionIdShape\": \"element\"", "\"subscriptionIdShape\": \"ancestor\"",
          "\"subscriptionIdShape\": \"default\"", "\"subscriptionIdShape\": \"nested\"", "\"subscriptionId\": false"})
        DeliverNumberedEvents(reference);
}

void Session::DeliverNumberedEvents(const std::string& reference)
{
    SCOPED_TRACE(reference);
    Camera camera("{\"events\": {\"count\": 5, \"pullWait\": 0, " + reference + "}}");
    const auto device = Connect(camera.Url());
    const auto listener = device->CreateRawEventForwardRequest();
    const auto collected = Collect(listener);
    const auto started = Clock::now();
    // The events come with the first pull, the second follows at once, and the empty ones are paced.
    ASSERT_TRUE(WaitForCalls(camera, "PullMessages", 4));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1900));
    listener->Cancel();
    listener->Wait();
    for (const auto& pull : camera.Calls("PullMessages"))
        EXPECT_EQ(Camera::Field(pull, "status"), "200") << pull;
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
    const auto before = SettledCount(camera, "PullMessages");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(camera.Calls("PullMessages").size(), before) << "no pull after the cancel";
}

TEST_F(Session, SwitchesARelayOnlyAfterSettingItUp)
{
    for (const bool refused : {false, true}) {
        Camera camera(refused ? "{\"behaviour\": [{\"operation\": \"SetRelayOutputSettings\", \"action\": "
                                "\"fault\", \"code\": \"Sender\", \"subcode\": \"ter:InvalidArgVal\"}]}"
                              : "{}");
        const auto device = Connect(camera.Url());
        const auto relay = device->CreateSetRelayRequest("relay1", false);
        Finish(relay);
        EXPECT_EQ(relay->GetResult(), !refused);
        const auto settings = camera.Calls("SetRelayOutputSettings");
        const auto state = camera.Calls("SetRelayOutputState");
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_NE(Camera::Field(settings[0], "body").find(">Bistable<"), std::string::npos);
        if (refused) {
            EXPECT_EQ(relay->GetError().category(), GetSoapErrorCategory());
            EXPECT_TRUE(state.empty()) << "a relay that refuses its settings is not switched";
            continue;
        }
        EXPECT_EQ(relay->GetStatus(), zebbase::Status::Succeeded) << relay->GetError().message();
        ASSERT_EQ(state.size(), 1u);
        EXPECT_NE(Camera::Field(state[0], "body").find(">active<"), std::string::npos);
        EXPECT_EQ(camera.Calls().back(), state[0]) << "the state follows the settings";

        // The request keeps the manager it was given; the caller's pointer may go at once.
        auto manager = device->GetTransactionManager();
        const auto kept = std::make_shared<SetRelayRequest>(manager, "relay2", true);
        manager = nullptr;
        Finish(kept);
        EXPECT_TRUE(kept->GetResult()) << kept->GetError().message();
        EXPECT_EQ(camera.Calls("SetRelayOutputState").size(), 2u);
    }
}

// A device that answers the keep-alive with a fault or an HTTP error is polled all the same.
TEST_F(Session, KeepsTheDeviceAliveUntilItIsDisconnected)
{
    for (const std::string behaviour : {"[]",
                                        "[{\"operation\": \"GetWsdlUrl\", \"action\": \"fault\", \"code\": "
                                        "\"Receiver\", \"subcode\": \"ter:Action\"}]",
                                        "[{\"operation\": \"GetWsdlUrl\", \"action\": \"http\", \"status\": 503}]"})
        KeepAlive(behaviour);
}

void Session::KeepAlive(const std::string& behaviour)
{
    SCOPED_TRACE(behaviour);
    Camera camera("{\"behaviour\": " + behaviour + "}");
    auto timings = Quick();
    timings.keepAliveInterval = zebbase::Time::FromMilliseconds(400);
    const auto device = CreateDevice(zebbase::URL::Parse(camera.Url()), timings);
    EXPECT_EQ(device->GetDeviceServiceAddress().ToStringA(), camera.PlainUrl());
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(camera.Calls("GetWsdlUrl").empty()) << "the first call waits a whole interval";
    ASSERT_TRUE(WaitForCalls(camera, "GetWsdlUrl", 2));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(790)) << "each call waits for the interval";
    device->Disconnect();
    device->Disconnect();
    const auto polled = SettledCount(camera, "GetWsdlUrl");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(camera.Calls("GetWsdlUrl").size(), polled) << "no call after the disconnect";
}

TEST_F(Session, KeepsWeakReferencesOnlyToDevicesThatExist)
{
    DeviceRegistry::AddInstanceRef();
    Camera camera;
    {
        auto first = CreateDevice(zebbase::URL::Parse(camera.Url()), Quick());
        auto second = CreateDevice(zebbase::URL::Parse(camera.Url()), Quick());
        const auto kept = CreateDevice(zebbase::URL::Parse(camera.Url()), Quick());
        first.reset();
        second.reset();
        const auto fourth = CreateDevice(zebbase::URL::Parse(camera.Url()), Quick());
        EXPECT_EQ(DeviceRegistry::GetInstance()->Size(), 2u);
    }
    DeviceRegistry::ReleaseInstanceRef();
}

// A move names the generic velocity space only where the profile's default is another one or none.
TEST_F(Session, NamesTheGenericSpaceOnlyWhereTheDefaultDiffers)
{
    const std::string generic = "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace\"";
    const std::string genericZoom = "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace\"";
    const struct {
        const char* ptz;
        const char* profile;
        bool panTilt;
        bool zoom;
    } cases[] = {
        {"true", "main", false, false},
        {"{\"panTiltSpace\": \"http://vendor/pt\"}", "main", true, false},
        {"true", "unknown", false, false},
    };
    for (const auto& c : cases) {
        Camera camera(std::string("{\"profiles\": [{\"token\": \"main\", \"name\": \"Main\", \"videoSource\": "
                                  "\"video1\", \"encoding\": \"H264\", \"width\": 320, \"height\": 240, "
                                  "\"ptz\": ") +
                      c.ptz + "}]}");
        const auto device = Connect(camera.Url());
        Finish(device->ContinuousMove(c.profile, 0, 0, 0));
        const auto moves = camera.Calls("ContinuousMove");
        ASSERT_EQ(moves.size(), 1u);
        const auto body = Camera::Field(moves[0], "body");
        EXPECT_NE(body.find("<tt:Zoom x=\"0\""), std::string::npos) << "both axes travel: " << body;
        EXPECT_EQ(body.find(generic) != std::string::npos, c.panTilt) << c.ptz << ": " << body;
        EXPECT_EQ(body.find(genericZoom) != std::string::npos, c.zoom) << c.ptz << ": " << body;
    }
}

TEST_F(Session, GoesHomeAtTheConfiguredSpeedOrTheDevicesOwn)
{
    const struct {
        const char* ptz;
        const char* speed;
    } cases[] = {
        {"true", nullptr},
        {"{\"defaultSpeed\": [0.5, 0.25, 1], \"speedPanTiltSpace\": "
         "\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace\"}",
         "<tptz:Speed><tt:PanTilt x=\"0.5\" y=\"0.25\" "
         "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace\"></tt:PanTilt></tptz:Speed>"},
    };
    for (const auto& [ptz, speed] : cases) {
        Camera camera(std::string("{\"profiles\": [{\"token\": \"main\", \"name\": \"Main\", \"videoSource\": "
                                  "\"video1\", \"encoding\": \"H264\", \"width\": 320, \"height\": 240, "
                                  "\"ptz\": ") +
                      ptz + "}]}");
        const auto device = Connect(camera.Url());
        Finish(device->GotoHomePosition("main"));
        Finish(device->SetHomePosition("main"));
        const auto home = camera.Calls("GotoHomePosition");
        ASSERT_EQ(home.size(), 1u) << ptz;
        const auto body = Camera::Field(home[0], "body");
        if (speed) {
            EXPECT_NE(body.find(speed), std::string::npos) << body;
        } else {
            EXPECT_EQ(body.find("Speed"), std::string::npos) << body;
        }
        EXPECT_EQ(camera.Calls("SetHomePosition").size(), 1u);
        EXPECT_EQ(Camera::Field(camera.Calls("SetHomePosition")[0], "status"), "200");
    }
}

TEST_F(Session, AsksForTheStreamUriThatTheTransportNeeds)
{
    const struct {
        const char* profile;
        TransportType transport;
        const char* behaviour;
        const char* asked;
        const char* scheme;
        const char* uri = nullptr; // what the camera answers, when not its own
    } cases[] = {
        {"main", TransportType::TCP, "[]", "<tt:Protocol>HTTP</tt:Protocol>", "rtsp://"},
        {"main", TransportType::UDPUnicast, "[]", "<tt:Stream>RTP-Unicast</tt:Stream>", "rtsp://"},
        {"main", TransportType::UDPMulticast, "[]", "<tt:Stream>RTP-Unicast</tt:Stream>", "rtsp://"},
        {"main", TransportType::TCP,
         "[{\"operation\": \"GetStreamUri\", \"action\": \"omit\", \"paths\": "
         "[\"trt:MediaUri\"]}]",
         "<tt:Protocol>HTTP</tt:Protocol>", nullptr},
        {"none", TransportType::TCP, "[]", nullptr, nullptr},
        // An HTTP stream URI is one to tunnel over TCP only.
        {"main", TransportType::TCP, "[]", "<tt:Protocol>HTTP</tt:Protocol>",
         "rtsp://127.0.0.1:", "http://{host}:{port}/{path}"},
        {"main", TransportType::UDPUnicast, "[]", "<tt:Protocol>UDP</tt:Protocol>",
         "http://127.0.0.1:", "http://{host}:{port}/{path}"},
    };
    for (const auto& c : cases) {
        const std::string stream = c.uri ? std::string(", \"stream\": {\"uri\": \"") + c.uri + "\"}" : "";
        Camera camera(std::string("{\"behaviour\": ") + c.behaviour + stream + "}");
        const auto device = Connect(camera.Url());
        const auto request = device->MakeRtspUrlRequestFactory(c.profile, c.transport)();
        Finish(request);
        const auto asked = camera.Calls("GetStreamUri");
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.profile;
        if (c.asked) {
            EXPECT_NE(Camera::Field(asked[0], "body").find(c.asked), std::string::npos)
                << Camera::Field(asked[0], "body");
        }
        if (!c.scheme) {
            EXPECT_EQ(request->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
            EXPECT_FALSE(request->GetResult().first.IsValid());
            EXPECT_FALSE(request->GetResult().second) << "no NAT is shown without a URL";
            continue;
        }
        ASSERT_EQ(request->GetStatus(), zebbase::Status::Succeeded) << request->GetError().message();
        EXPECT_EQ(request->GetResult().first.ToStringA().rfind(c.scheme, 0), 0u)
            << request->GetResult().first.ToStringA();
        EXPECT_FALSE(request->GetResult().second);
    }
}

// A stream URI that doesn't parse is logged without the user and password that the camera put in, whatever they hold.
TEST_F(Session, LogsAnInvalidStreamUriWithoutItsCredentials)
{
    zebbase::test::InstalledDispatcher log;
    Camera camera(R"({"stream": {"uri": "{scheme}://viewer:stream@pw:x@{host}:{port}/a/../../{path}"}})");
    const auto device = Connect(camera.Url());
    const auto request = device->MakeRtspUrlRequestFactory("main", TransportType::TCP)();
    Finish(request);
    EXPECT_EQ(request->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    const std::string shown = "Got invalid RTSP uri rtsp://127.0.0.1:554/a/../../main";
    std::size_t lines = 0;
    for (const auto& record : log.recording->Records()) {
        for (const auto* secret : {"viewer", "stream@", "pw:x"})
            EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
        lines += record.text == shown && record.level == 2;
    }
    EXPECT_EQ(lines, 1u) << shown;
}

// The subscription as the manager runs it: a reference without an address still pulls from the event service, one
// without a reference fails, and a GrandStream camera is asked for a termination time.
TEST_F(Session, SubscribesWithWhatTheReferenceGives)
{
    const struct {
        const char* scenario;
        zebbase::Status status;
        bool pulls;
        bool termination;
    } cases[] = {
        {"{\"services\": {\"events\": {\"pullpoint\": \" not an address \"}}, \"events\": {\"pullWait\": 0}}",
         zebbase::Status::Cancelled, true, false},
        {"{\"behaviour\": [{\"operation\": \"CreatePullPointSubscription\", \"action\": \"omit\", \"paths\": "
         "[\"tev:SubscriptionReference\"]}]}",
         zebbase::Status::Failed, false, false},
        {"{\"device\": {\"manufacturer\": \"GrandStream\"}, \"events\": {\"pullWait\": 0}}", zebbase::Status::Cancelled,
         true, true},
    };
    for (const auto& c : cases) {
        Camera camera(c.scenario);
        const auto device = Connect(camera.Url());
        const auto subscription = std::make_shared<EventRequest>(
            device->GetTransactionManager(), device->GetDescription().flags, zebbase::Time::FromMilliseconds(100));
        subscription->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        if (c.pulls) { // otherwise it ends by itself
            EXPECT_TRUE(WaitForCalls(camera, "PullMessages", 1)) << c.scenario;
            subscription->Cancel();
        }
        subscription->Wait();
        EXPECT_EQ(subscription->GetStatus(), c.status) << c.scenario;
        if (c.status == zebbase::Status::Failed) {
            EXPECT_EQ(subscription->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        }
        const auto pulls = camera.Calls("PullMessages");
        EXPECT_EQ(!pulls.empty(), c.pulls) << c.scenario;
        for (const auto& pull : pulls)
            EXPECT_EQ(Camera::Field(pull, "service"), "events") << pull;
        const auto subscribe = camera.Calls("CreatePullPointSubscription");
        ASSERT_EQ(subscribe.size(), 1u);
        EXPECT_EQ(Camera::Field(subscribe[0], "body").find("InitialTerminationTime") != std::string::npos,
                  c.termination);
    }
}

// Faults reach the host as items only when they came with HTTP 200; either way the pulls go on, about one a second.
TEST_F(Session, PullsAboutOnceASecondFromACameraThatFaultsAtOnce)
{
    for (const auto& [status, passedOn] : {std::pair{200, true}, std::pair{500, false}}) {
        Camera camera("{\"behaviour\": [{\"operation\": \"PullMessages\", \"action\": \"fault\", \"code\": "
                      "\"Receiver\", \"subcode\": \"ter:Action\", \"status\": " +
                      std::to_string(status) + "}]}");
        const auto device = Connect(camera.Url());
        const auto listener = device->CreateRawEventForwardRequest();
        auto items = std::make_shared<std::atomic<int>>(0);
        listener->Start([items, listener](const std::shared_ptr<zebbase::IRequest>&) {
            while (listener->Next())
                ++*items;
        });
        const auto started = Clock::now();
        ASSERT_TRUE(WaitForCalls(camera, "PullMessages", 3));
        EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1900)) << "each pull waits for the pause";
        listener->Cancel();
        listener->Wait();
        SettledCount(camera, "PullMessages");
        if (passedOn) {
            EXPECT_GE(*items, 2);
        } else {
            EXPECT_EQ(*items, 0);
        }
    }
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
        for (int i = 0; i < 250 && !manager.expired(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(manager.expired()) << held;
    }
}

} // namespace
} // namespace ONVIF
