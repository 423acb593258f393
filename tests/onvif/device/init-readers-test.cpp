/*
 * Builds camera answers as Node trees, sends them through the XML binding and passes the resulting
 * records to the reader functions under test. Those fill a DeviceDescription, a DeviceInfo or a
 * capability report, which the tests then compare with the values in the tree. Some tests use
 * fixed answers, while others run a reader over the variants of an answer with one piece missing
 * or nil. The fixture holds the context and the text, as a record stays usable only until the
 * context's next read.
 */
#include "onvif/device/init-readers.h"

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tds-get-capabilities.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tds-get-relay-outputs.h"
#include "onvif/binding/generated/operations/trt-get-audio-sources.h"
#include "onvif/binding/generated/operations/trt-get-video-sources.h"
#include "onvif/device/answer.h"
#include "onvif/soap/credential-mode.h"

namespace ONVIF {
namespace {

using test::Node;

// The address comes first and the other children follow. Service::Device and the like in the tests
// still mean the other Service, because a name before :: is looked up only among namespaces and
// types, not functions.
Node Service(const std::string& name, const std::string& address, std::vector<Node> rest = {})
{
    std::vector<Node> children = {Node("tt:XAddr", address)};
    for (auto& node : rest)
        children.push_back(std::move(node));
    return Node(name, {}, std::move(children));
}

// The order of the children matters: a later test takes Extension as the last of them, Device as
// number 1, and IO as the last child of Device. The blanks around the PTZ address are deliberate
// input, and both places that give a relay count say 3.
Node FullCapabilities()
{
    return Node(
        "tds:GetCapabilitiesResponse", {},
        {Node("tds:Capabilities", {},
              {Service("tt:Analytics", "http://10.0.0.2/analytics",
                       {Node("tt:RuleSupport", "false"), Node("tt:AnalyticsModuleSupport", "false")}),
               Service("tt:Device", "http://10.0.0.2/device",
                       {Node("tt:IO", {}, {Node("tt:InputConnectors", "2"), Node("tt:RelayOutputs", "3")})}),
               Service("tt:Events", "http://10.0.0.2/events",
                       {Node("tt:WSSubscriptionPolicySupport", "false"), Node("tt:WSPullPointSupport", "true"),
                        Node("tt:WSPausableSubscriptionManagerInterfaceSupport", "false")}),
               Service("tt:Imaging", "http://10.0.0.2/imaging"),
               Service("tt:Media", "http://10.0.0.2/media",
                       {Node("tt:StreamingCapabilities", {},
                             {Node("tt:RTPMulticast", "false"), Node("tt:RTP_TCP", "true"),
                              Node("tt:RTP_RTSP_TCP", "true")})}),
               Service("tt:PTZ", " http://10.0.0.2/ptz "),
               Node("tt:Extension", {},
                    {Service("tt:DeviceIO", "http://10.0.0.2/io",
                             {Node("tt:VideoSources", "1"), Node("tt:VideoOutputs", "0"), Node("tt:AudioSources", "1"),
                              Node("tt:AudioOutputs", "0"), Node("tt:RelayOutputs", "3")})})})});
}

class InitReaders : public testing::Test {
protected:
    // A pointer from an earlier call is dead once this runs, since test::Read ends the previous
    // read and replaces m_text. Tests therefore finish with one record before they ask for the
    // next.
    template <typename Response>
    const Response* Read(const Node& answer, std::uint32_t operation)
    {
        return test::Read<Response>(m_context, m_text, answer, operation);
    }

    // An empty result can mean that the binding refused the answer or that the reader found it
    // lacking; in the first case the expectation fails as well and prints the XML. The flags and
    // counts go to m_description, which isn't cleared here.
    std::optional<CapabilityReport> Capabilities(const Node& answer)
    {
        const auto* response = Read<_tds__GetCapabilitiesResponse>(answer, Operation::tds__GetCapabilities);
        EXPECT_NE(response, nullptr) << m_text;
        return response ? ReadCapabilities(*response, m_description) : std::nullopt;
    }

    // Tells apart an address the reader didn't set ("untouched") from one it set but that can't be
    // used ("invalid"), so a failed comparison shows which of the two happened.
    static std::string Address(const CapabilityReport& report, ServiceType type)
    {
        const auto& address = report.addresses[type];
        return address ? (address->IsValid() ? address->ToStringA() : "invalid") : "untouched";
    }

    SoapContext m_context;
    std::string m_text;
    DeviceDescription m_description;
};

TEST_F(InitReaders, TakesAddressesAndCapabilities)
{
    const auto report = Capabilities(FullCapabilities());
    ASSERT_TRUE(report);
    EXPECT_EQ(Address(*report, Service::Analytics), "http://10.0.0.2/analytics");
    EXPECT_EQ(Address(*report, Service::Device), "http://10.0.0.2/device");
    EXPECT_EQ(Address(*report, Service::Event), "http://10.0.0.2/events");
    // The answer has a blank on either side of this address, and the reader has to strip them.
    EXPECT_EQ(Address(*report, Service::PTZ), "http://10.0.0.2/ptz");
    EXPECT_EQ(Address(*report, Service::DeviceIO), "http://10.0.0.2/io");
    EXPECT_EQ(Address(*report, Service::Recording), "untouched");
    EXPECT_TRUE(report->hasEvents);
    EXPECT_FALSE(m_description.rtpMulticast) << "a capability that says false sets no flag";
    EXPECT_TRUE(m_description.rtpTcp);
    EXPECT_TRUE(m_description.rtpRtspTcp);
    EXPECT_EQ(m_description.relayOutputCount, 3);
    EXPECT_EQ(m_description.inputConnectorCount, 2);
    EXPECT_TRUE(m_description.hasPtz);
}

TEST_F(InitReaders, FallsBackToTheDeviceAddressForInputsAndOutputs)
{
    auto answer = FullCapabilities();
    // A reference into the answer, so each pop_back changes the tree that the next call reads, and
    // the second removal adds to the first.
    auto& capabilities = answer.children[0].children;
    capabilities.pop_back(); // the Extension
    auto report = Capabilities(answer);
    ASSERT_TRUE(report);
    EXPECT_EQ(Address(*report, Service::DeviceIO), "http://10.0.0.2/device");

    capabilities[1].children.pop_back(); // the Device's IO
    // The first read put a relay count of 3 here. Clearing it makes sure that the 0 expected below
    // comes from the second read.
    m_description = {};
    report = Capabilities(answer);
    ASSERT_TRUE(report);
    EXPECT_EQ(Address(*report, Service::DeviceIO), "untouched");
    EXPECT_EQ(m_description.relayOutputCount, 0);
}

// Whatever a camera leaves out or sends as nil, the capabilities give a report or fail, and never a crash.
TEST_F(InitReaders, ReadsEveryMutilatedCapabilitiesAnswer)
{
    int reports = 0;
    int failures = 0;
    test::ForEachMutilation(FullCapabilities(), [&](const Node& answer, const std::string& what) {
        const auto* response = Read<_tds__GetCapabilitiesResponse>(answer, Operation::tds__GetCapabilities);
        // Variants that the binding refuses don't reach the reader and count neither as a report
        // nor as a failure.
        if (!response)
            return;
        DeviceDescription description;
        const auto report = ReadCapabilities(*response, description);
        report ? ++reports : ++failures;
        // This text must match the wording that ForEachMutilation puts together, "with", the
        // child, "nil in" and the parent. If either side changes alone, the check inside silently
        // stops running.
        if (what == "with tds:Capabilities nil in tds:GetCapabilitiesResponse") {
            EXPECT_FALSE(report);
        }
    });
    // Guards against a test that passes because the binding refused nearly all variants and the
    // reader hardly ran.
    EXPECT_GT(reports, 10);
    EXPECT_GT(failures, 0) << "an answer without Capabilities fails";
}

// The same for the sources and relays: whatever is left out or nil, the model keeps only entries with a token.
TEST_F(InitReaders, ReadsEveryMutilatedSourcesAndRelaysAnswer)
{
    const Node video("trt:GetVideoSourcesResponse", {},
                     {Node("trt:VideoSources", {{"token", "vs1"}},
                           {Node("tt:Framerate", "25"),
                            Node("tt:Resolution", {}, {Node("tt:Width", "640"), Node("tt:Height", "480")})})});
    const Node audio("trt:GetAudioSourcesResponse", {},
                     {Node("trt:AudioSources", {{"token", "A1"}}, {Node("tt:Channels", "1")})});
    const Node relays(
        "tds:GetRelayOutputsResponse", {},
        {Node("tds:RelayOutputs", {{"token", "r1"}},
              {Node("tt:Properties", {},
                    {Node("tt:Mode", "Bistable"), Node("tt:DelayTime", "PT5S"), Node("tt:IdleState", "open")})})});
    int read = 0;
    test::ForEachMutilation(video, [&](const Node& answer, const std::string& what) {
        if (const auto* response = Read<_trt__GetVideoSourcesResponse>(answer, Operation::trt__GetVideoSources)) {
            DeviceInfo info;
            ReadVideoSources(*response, info);
            // If the variant lost its token, the list has to be empty and the loop does nothing;
            // an entry kept without a token would fail the comparison.
            for (const auto& source : info.videoSources)
                EXPECT_EQ(source.token, "vs1") << what;
            ++read;
        }
    });
    test::ForEachMutilation(audio, [&](const Node& answer, const std::string& what) {
        if (const auto* response = Read<_trt__GetAudioSourcesResponse>(answer, Operation::trt__GetAudioSources)) {
            DeviceInfo info;
            ReadAudioSources(*response, info);
            // The full answer has one audio source, so a variant can give one or none.
            EXPECT_LE(info.audioSources.size(), 1u) << what;
            ++read;
        }
    });
    test::ForEachMutilation(relays, [&](const Node& answer, const std::string& what) {
        if (const auto* response = Read<_tds__GetRelayOutputsResponse>(answer, Operation::tds__GetRelayOutputs)) {
            DeviceInfo info;
            ReadRelayOutputs(*response, info);
            // The map's key and the token inside the entry are stored separately and have to
            // agree.
            for (const auto& [token, relay] : info.relayOutputs)
                EXPECT_EQ(relay.token, token) << what;
            ++read;
        }
    });
    // The count runs over all three answers together, so it shows that variants got through, but
    // not that each kind did.
    EXPECT_GT(read, 5);
}

TEST_F(InitReaders, AppliesVendorAdjustmentsOnlyForExactNames)
{
    // Options are what the reader returns, flags what it writes into the description, and a row
    // expects at most one of them. The manufacturer must match to the letter: another case or a
    // trailing blank gives nothing. The firmware needs a capital V and a high enough number, so
    // V5.4.5 qualifies while V4.1, a small v or a V alone doesn't.
    const struct {
        const char* manufacturer;
        const char* firmware;
        std::uint32_t options;
        std::uint32_t flags;
    } cases[] = {
        {"HIKVISION", "V5.4.5 build 170124", Option::ForeignDataAccepted, 0},
        {"HIKVISION", "V4.1", 0, 0},
        {"HIKVISION", "v5.4", 0, 0},
        {"HIKVISION", "V", 0, 0},
        {"Hikvision", "V5.4", 0, 0},
        {"HIKVISION ", "V5.4", 0, 0},
        {"GrandStream", "1.0", 0, DescriptionFlag::GrandStreamDevice},
        {"grandstream", "1.0", 0, 0},
    };
    for (const auto& c : cases) {
        const Node answer("tds:GetDeviceInformationResponse", {},
                          {Node("tds:Manufacturer", c.manufacturer), Node("tds:Model", "M"),
                           Node("tds:FirmwareVersion", c.firmware), Node("tds:SerialNumber", "7"),
                           Node("tds:HardwareId", "h")});
        const auto* response = Read<_tds__GetDeviceInformationResponse>(answer, Operation::tds__GetDeviceInformation);
        ASSERT_NE(response, nullptr) << m_text;
        // A new description for each row, so a flag set by one manufacturer can't show up in the
        // next.
        DeviceDescription description;
        EXPECT_EQ(ReadDeviceInformation(*response, description), c.options) << c.manufacturer << " " << c.firmware;
        EXPECT_EQ(description.flags, c.flags) << c.manufacturer;
        EXPECT_EQ(description.serialNumber, "7");
    }
}

TEST_F(InitReaders, WidensModelNamesAsUtf8OrElseAsLatin1)
{
    EXPECT_EQ(WidenDeviceText("IPC-2"), L"IPC-2");
    // The bytes C3 A9 are the UTF-8 form of U+00E9: 3 * 64 + 41 = 233. A hex escape runs on as
    // long as hex digits follow; here the r ends it, but a letter from a to f would become part of
    // it.
    EXPECT_EQ(WidenDeviceText("Kam\xC3\xA9ra"), L"Kam\u00E9ra");
    // E9 would open a three-byte UTF-8 sequence, but r can't continue one. The text is therefore
    // not UTF-8, and as Latin-1 the same byte is U+00E9.
    EXPECT_EQ(WidenDeviceText("Kam\xE9ra"), L"Kam\u00E9ra") << "a byte that isn't UTF-8 is taken as Latin-1";
    EXPECT_EQ(WidenDeviceText(nullptr), L"");
}

TEST_F(InitReaders, LeavesOutSourcesAndRelaysWithoutToken)
{
    DeviceInfo info;
    const auto* video = Read<_trt__GetVideoSourcesResponse>(
        Node("trt:GetVideoSourcesResponse", {},
             {Node("trt:VideoSources", {{"token", "vs1"}},
                   {Node("tt:Framerate", "25"),
                    Node("tt:Resolution", {}, {Node("tt:Width", "640"), Node("tt:Height", "480")})}),
              Node("trt:VideoSources", {}, {Node("tt:Framerate", "30")})}),
        Operation::trt__GetVideoSources);
    // The binding accepts the answer although its second source has no token, so leaving that
    // source out is the reader's work.
    ASSERT_NE(video, nullptr) << m_text;
    ReadVideoSources(*video, info);
    ASSERT_EQ(info.videoSources.size(), 1u);
    EXPECT_EQ(info.videoSources[0].height, 480);

    const auto* audio = Read<_trt__GetAudioSourcesResponse>(
        Node("trt:GetAudioSourcesResponse", {},
             {Node("trt:AudioSources", {{"token", "A1"}}, {Node("tt:Channels", "1")}),
              Node("trt:AudioSources", {{"token", "A2"}}, {Node("tt:Channels", "2")}),
              Node("trt:AudioSources", {}, {Node("tt:Channels", "2")})}),
        Operation::trt__GetAudioSources);
    ASSERT_NE(audio, nullptr) << m_text;
    ReadAudioSources(*audio, info);
    // The names are made from the tokens, "Audio " and then "A1". Comparing the whole map also
    // shows that the third source didn't get in under an empty key.
    EXPECT_EQ(info.audioSources, (std::map<std::string, std::string>{{"A1", "Audio A1"}, {"A2", "Audio A2"}}));

    // The token is passed as a list of attributes, so that an empty list gives a relay with no
    // token attribute at all instead of an empty one.
    const auto relay = [](std::vector<std::pair<std::string, std::string>> token, const char* mode, const char* idle) {
        return Node("tds:RelayOutputs", std::move(token),
                    {Node("tt:Properties", {},
                          {Node("tt:Mode", mode), Node("tt:DelayTime", "PT5S"), Node("tt:IdleState", idle)})});
    };
    auto nilProperties = relay({{"token", "r3"}}, "Bistable", "open");
    // Child 0 is the Properties element. Once it is nil, Xml() leaves out its children, so mode,
    // delay and idle state don't reach the reader.
    nilProperties.children[0].nil = true;
    const auto* relays = Read<_tds__GetRelayOutputsResponse>(
        Node("tds:GetRelayOutputsResponse", {},
             {relay({{"token", "r1"}}, "Bistable", "open"), relay({{"token", "r2"}}, "Monostable", "closed"),
              relay({}, "Bistable", "open"), nilProperties}),
        Operation::tds__GetRelayOutputs);
    ASSERT_NE(relays, nullptr) << m_text;
    ReadRelayOutputs(*relays, info);
    // Four relays go in and the one without a token drops out, while r3 stays despite its nil
    // properties. The size is asserted first because operator[] below would add a missing key and
    // hide the gap.
    ASSERT_EQ(info.relayOutputs.size(), 3u);
    EXPECT_EQ(info.relayOutputs["r1"].bistable, 1);
    EXPECT_EQ(info.relayOutputs["r1"].idleOpen, 1);
    EXPECT_EQ(info.relayOutputs["r1"].delayTime, "PT5S");
    // Monostable and closed both have to read as 0, so one sum covers the two fields.
    EXPECT_EQ(info.relayOutputs["r2"].bistable + info.relayOutputs["r2"].idleOpen, 0);
    EXPECT_TRUE(info.relayOutputs["r3"].delayTime.empty()) << "nil properties read as absent";
}

} // namespace
} // namespace ONVIF
