#include "onvif/discovery/discovery-messages.h"

#include "support/recording-sink.h"

#include <gtest/gtest.h>

#include <string>

namespace ONVIF {
namespace {

constexpr const char* Id = "uuid:11111111-2222-4333-8444-555555555555";
constexpr const char* Device = "urn:uuid:aabbccdd-0000-4000-8000-000000000001";

std::string Envelope(const std::string& header, const std::string& body)
{
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header>" +
           header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string Announcement(const std::string& tag, const std::string& address, const std::string& scopes,
                         const std::string& xaddrs, bool withTypes = true)
{
    std::string text =
        "<d:" + tag + "><a:EndpointReference><a:Address>" + address + "</a:Address></a:EndpointReference>";
    if (withTypes)
        text += "<d:Types>dn:NetworkVideoTransmitter</d:Types>";
    if (!scopes.empty())
        text += "<d:Scopes>" + scopes + "</d:Scopes>";
    if (!xaddrs.empty())
        text += "<d:XAddrs>" + xaddrs + "</d:XAddrs>";
    return text + "<d:MetadataVersion>1</d:MetadataVersion></d:" + tag + ">";
}

std::string Matches(const std::string& relatesTo, const std::string& matches)
{
    return Envelope("<a:RelatesTo>" + relatesTo + "</a:RelatesTo>", "<d:ProbeMatches>" + matches + "</d:ProbeMatches>");
}

std::vector<std::wstring> Texts(const std::vector<zebbase::URL>& urls)
{
    std::vector<std::wstring> texts;
    for (const auto& url : urls)
        texts.push_back(url.GetText());
    return texts;
}

TEST(DiscoveryMessages, ProbeCarriesItsIdAndEmptyTypesAndANewIdEachTime)
{
    DiscoveryMessages messages;
    const auto id = DiscoveryMessages::MakeMessageId();
    EXPECT_EQ(id.size(), 41u);
    EXPECT_EQ(id.rfind("uuid:", 0), 0u);
    EXPECT_NE(id, DiscoveryMessages::MakeMessageId());
    const auto probe = messages.EncodeProbe(id);
    ASSERT_TRUE(probe);
    EXPECT_NE(
        probe->find("<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action><wsa:MessageID>" +
                    id + "</wsa:MessageID><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"),
        std::string::npos)
        << *probe;
    EXPECT_NE(probe->find("<d:Probe><d:Types/></d:Probe>"), std::string::npos) << *probe;
    EXPECT_EQ(probe->find("Scopes"), std::string::npos);
}

TEST(DiscoveryMessages, ReadsTheMatchesOfItsOwnRoundOnly)
{
    DiscoveryMessages messages;
    const auto good = Announcement("ProbeMatch", Device,
                                   "onvif://www.onvif.org/type/video onvif://www.onvif.org/type/audio "
                                   "onvif://www.onvif.org/name/Front%20Door onvif://www.onvif.org/hardware/Caf%C3%A9 "
                                   "onvif://www.onvif.org/location/Hall",
                                   "https://10.0.0.2/onvif http://10.0.0.2/onvif/device_service");
    const auto records = messages.DecodeProbeMatches(
        Matches(std::string("\n ") + Id + " ", good + Announcement("ProbeMatch", Device, "x", "")), Id);
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    EXPECT_EQ(record.uuid.ToString(zebbase::UUID::Plain), "aabbccdd-0000-4000-8000-000000000001");
    EXPECT_EQ(record.name, L"Front Door");
    EXPECT_EQ(record.hardware, L"Caf\u00e9");
    EXPECT_EQ(record.location, L"Hall");
    EXPECT_EQ(record.typeFlags, DeviceType::Audio | DeviceType::Video);
    EXPECT_EQ(Texts(record.xaddrs),
              (std::vector<std::wstring>{L"https://10.0.0.2/onvif", L"http://10.0.0.2/onvif/device_service"}));
    ASSERT_NE(record.FirstHttpIPv4(), nullptr);
    EXPECT_EQ(record.FirstHttpIPv4()->GetText(), L"http://10.0.0.2/onvif/device_service");

    const std::string wrong[] = {
        Matches("uuid:11111111-2222-4333-8444-555555555556", good),
        Envelope("", "<d:ProbeMatches>" + good + "</d:ProbeMatches>"),
        Matches(Id, ""),
        Envelope("<a:RelatesTo>" + std::string(Id) + "</a:RelatesTo>", good),
    };
    for (const auto& datagram : wrong)
        EXPECT_TRUE(messages.DecodeProbeMatches(datagram, Id).empty()) << datagram;
}

TEST(DiscoveryMessages, TakesEachElementOnlyWhenEveryPartIsThere)
{
    DiscoveryMessages messages;
    const std::string scopes = "onvif://www.onvif.org/name/A";
    const std::string xaddrs = "http://10.0.0.3/d";
    const struct {
        std::string match;
        bool taken;
    } cases[] = {
        {Announcement("ProbeMatch", Device, scopes, xaddrs), true},
        {Announcement("ProbeMatch", Device, scopes, xaddrs, false), false},
        {Announcement("ProbeMatch", Device, "", xaddrs), false},
        {Announcement("ProbeMatch", Device, scopes, ""), false},
        {Announcement("ProbeMatch", Device, scopes, "not a url"), false},
        {"<d:ProbeMatch><d:Types/><d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs +
             "</d:XAddrs></d:ProbeMatch>",
         false},
    };
    for (const auto& [match, taken] : cases)
        EXPECT_EQ(messages.DecodeProbeMatches(Matches(Id, match), Id).size(), taken ? 1u : 0u) << match;
}

TEST(DiscoveryMessages, ReadsListsBrokenOverLinesAndLogsBadAddressesOncePerDatagram)
{
    zebbase::test::InstalledDispatcher dispatcher;
    DiscoveryMessages messages;
    const auto records = messages.DecodeProbeMatches(
        Matches(Id, Announcement("ProbeMatch", Device,
                                 "onvif://www.onvif.org/name/Caf%C3%A9\r\n\tonvif://www.onvif.org/location/X",
                                 "http://10.0.0.4/a\r\nhttp://10.0.0.4/b  http://[::1]/c\t" + std::string(3000, ' '))),
        Id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, L"Caf\u00e9");
    EXPECT_EQ(records[0].location, L"X");
    EXPECT_EQ(Texts(records[0].xaddrs),
              (std::vector<std::wstring>{L"http://10.0.0.4/a", L"http://10.0.0.4/b", L"http://[::1]/c"}));
    dispatcher->Flush();
    std::size_t dropped = 0;
    for (const auto& record : dispatcher.recording->Records())
        dropped += record.text.find("Dropping invalid URL") != std::string::npos;
    EXPECT_EQ(dropped, 1u);
}

TEST(DiscoveryMessages, ReadsHelloAndByeAndKeysDevicesWithoutAUuidByTheirAddress)
{
    DiscoveryMessages messages;
    const auto hello =
        messages.DecodeHelloBye(Envelope("", Announcement("Hello", " urn:uuid:AABBCCDD-0000-4000-8000-000000000001\n",
                                                          "onvif://www.onvif.org/name/Cam", "http://10.0.0.5/d")));
    EXPECT_TRUE(hello.valid);
    EXPECT_TRUE(hello.isHello);
    EXPECT_EQ(hello.record.uuid, UuidFromEndpointAddress(Device));
    EXPECT_EQ(hello.record.name, L"Cam");

    const auto bye =
        messages.DecodeHelloBye(Envelope("", Announcement("Bye", "uuid:aabbccdd-0000-4000-8000-000000000001", "", "")));
    EXPECT_TRUE(bye.valid);
    EXPECT_FALSE(bye.isHello);
    EXPECT_TRUE(bye.record.uuid.IsNil()); // the shorter prefix holds no UUID for us
    EXPECT_EQ(bye.record.endpointAddress, "uuid:aabbccdd-0000-4000-8000-000000000001");

    const std::string invalid[] = {
        Envelope("", Announcement("Hello", Device, "", "http://10.0.0.5/d")),
        Envelope("", Announcement("Hello", Device, "onvif://www.onvif.org/name/Cam", "")),
        Envelope("", "<d:Bye><a:EndpointReference/></d:Bye>"),
        Envelope("", "<d:Probe/>"),
        "not xml at all",
        Envelope("", Announcement("Hello", Device, "x", "http://10.0.0.5/d")).substr(0, 300),
    };
    for (const auto& datagram : invalid)
        EXPECT_FALSE(messages.DecodeHelloBye(datagram).valid) << datagram;
    EXPECT_TRUE(messages.DecodeHelloBye(Envelope("", Announcement("Bye", Device, "", ""))).valid);
}

// Bytes that are no UTF-8 stand for U+FFFD each, and take no byte of the markup that follows with them.
TEST(DiscoveryMessages, ReadsIllegalUtf8AsReplacementCharacters)
{
    DiscoveryMessages messages;
    const auto hello = messages.DecodeHelloBye(
        Envelope("", Announcement("Hello", Device, "onvif://www.onvif.org/name/A\xFF\xBF\xFF\xFF\xFF\xFF",
                                  "http://10.0.0.5/d")));
    ASSERT_TRUE(hello.valid);
    EXPECT_EQ(hello.record.name.substr(0, 2), L"A\uFFFD");
    EXPECT_EQ(hello.record.name.find_first_not_of(L"A\uFFFD"), std::wstring::npos);
    EXPECT_EQ(Texts(hello.record.xaddrs), std::vector<std::wstring>{L"http://10.0.0.5/d"});
}

TEST(DeviceProperties, ComparesWhatTheHostSeesInOrder)
{
    DecodeNotes notes;
    const DeviceProperties a(Device, "", "onvif://www.onvif.org/name/A", "http://10.0.0.1/a http://10.0.0.1/b", notes);
    const DeviceProperties b("urn:uuid:aabbccdd-0000-4000-8000-000000000002", "", "onvif://www.onvif.org/name/A",
                             "http://10.0.0.1/a http://10.0.0.1/b", notes);
    const DeviceProperties swapped(Device, "", "onvif://www.onvif.org/name/A", "http://10.0.0.1/b http://10.0.0.1/a",
                                   notes);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == swapped);
    const struct {
        const char* address;
        bool nil;
    } uuids[] = {{Device, false},
                 {"urn:uuid:{aabbccdd-0000-4000-8000-000000000001}", false},
                 {"urn:uuid:", true},
                 {"urn:uuid:aabbccdd", true},
                 {"", true}};
    for (const auto& [address, nil] : uuids)
        EXPECT_EQ(UuidFromEndpointAddress(address).IsNil(), nil) << address;
}

} // namespace
} // namespace ONVIF
