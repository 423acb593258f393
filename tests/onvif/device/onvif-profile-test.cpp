#include "onvif/device/onvif-profile.h"

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/device/answer.h"
#include "onvif/device/init-readers.h"

namespace ONVIF {
namespace {

using test::Node;

const char* kGenericPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";

Node Multicast(const std::string& type, const std::string& address, const std::string& port,
               const std::string& autoStart)
{
    return Node("tt:Multicast", {},
                {Node("tt:Address", {},
                      {Node("tt:Type", type), Node(type == "IPv4" ? "tt:IPv4Address" : "tt:IPv6Address", address)}),
                 Node("tt:Port", port), Node("tt:TTL", "3"), Node("tt:AutoStart", autoStart)});
}

Node Encoder(const std::string& encoding, std::vector<Node> extra, const std::string& sessionTimeout = "PT10S")
{
    std::vector<Node> children = {Node("tt:Name", "Main"), Node("tt:UseCount", "1"), Node("tt:Encoding", encoding),
                                  Node("tt:Resolution", {}, {Node("tt:Width", "1920"), Node("tt:Height", "1080")}),
                                  Node("tt:Quality", "4.5")};
    for (auto& node : extra)
        children.push_back(std::move(node));
    children.push_back(Node("tt:SessionTimeout", sessionTimeout));
    return Node("tt:VideoEncoderConfiguration", {{"token", "vec1"}}, std::move(children));
}

Node FullProfile()
{
    return Node("trt:Profiles", {{"token", "p1"}, {"fixed", "true"}},
                {Node("tt:Name", "First"),
                 Node("tt:VideoSourceConfiguration", {{"token", "vsc1"}},
                      {Node("tt:Name", "Cam"), Node("tt:UseCount", "1"), Node("tt:SourceToken", "vs1"),
                       Node("tt:Bounds", {{"x", "1"}, {"y", "2"}, {"width", "640"}, {"height", "480"}}),
                       Node("tt:Extension", {},
                            {Node("tt:Extension", {},
                                  {Node("tt:LensDescription", {{"FocalLength", "3.5"}},
                                        {Node("tt:Offset", {{"x", "0.25"}, {"y", "0.5"}}),
                                         Node("tt:Projection", {},
                                              {Node("tt:Angle", "10"), Node("tt:Radius", "0.5"),
                                               Node("tt:Transmittance", "0.75")}),
                                         Node("tt:Projection", {}, {Node("tt:Angle", "20"), Node("tt:Radius", "0.9")}),
                                         Node("tt:XFactor", "1.5")})})})}),
                 Node("tt:AudioSourceConfiguration", {{"token", "asc1"}},
                      {Node("tt:Name", "Mic"), Node("tt:UseCount", "1"), Node("tt:SourceToken", "as1")}),
                 Encoder("H264",
                         {Node("tt:RateControl", {},
                               {Node("tt:FrameRateLimit", "25"), Node("tt:EncodingInterval", "2"),
                                Node("tt:BitrateLimit", "4000")}),
                          Node("tt:H264", {}, {Node("tt:GovLength", "50"), Node("tt:H264Profile", "High")}),
                          Multicast("IPv4", "239.1.1.1", "5000", "false")},
                         "PT1M"),
                 Node("tt:AudioEncoderConfiguration", {{"token", "aec1"}},
                      {Node("tt:Name", "Voice"), Node("tt:UseCount", "1"), Node("tt:Encoding", "G726"),
                       Node("tt:Bitrate", "24"), Node("tt:SampleRate", "8"),
                       Multicast("IPv4", "239.1.1.2", "5002", "false"), Node("tt:SessionTimeout", "PT60S")}),
                 Node("tt:PTZConfiguration", {{"token", "ptz1"}},
                      {Node("tt:Name", "Head"), Node("tt:UseCount", "2"), Node("tt:NodeToken", "node1"),
                       Node("tt:DefaultAbsolutePantTiltPositionSpace", "http://a/pt"),
                       Node("tt:DefaultContinuousPanTiltVelocitySpace", kGenericPanTilt),
                       Node("tt:DefaultContinuousZoomVelocitySpace", "http://other/zoom"),
                       Node("tt:DefaultPTZSpeed", {},
                            {Node("tt:PanTilt", {{"x", "0.5"}, {"y", "0.25"}, {"space", " http://s/pt "}}),
                             Node("tt:Zoom", {{"x", "0.75"}})}),
                       Node("tt:DefaultPTZTimeout", "PT5S"),
                       Node("tt:PanTiltLimits", {},
                            {Node("tt:Range", {},
                                  {Node("tt:URI", "http://l/pt"),
                                   Node("tt:XRange", {}, {Node("tt:Min", "-1"), Node("tt:Max", "1")}),
                                   Node("tt:YRange", {}, {Node("tt:Min", "-0.5"), Node("tt:Max", "0.5")})})}),
                       Node("tt:ZoomLimits", {},
                            {Node("tt:Range", {},
                                  {Node("tt:URI", "http://l/z"),
                                   Node("tt:XRange", {}, {Node("tt:Min", "0"), Node("tt:Max", "1")})})})})});
}

Node Answer(std::vector<Node> profiles)
{
    return Node("trt:GetProfilesResponse", {}, std::move(profiles));
}

class ProfileConversion : public testing::Test {
protected:
    // The device model's profiles, or nothing when the binding refuses the answer.
    std::optional<std::list<Profile>> Convert(const Node& answer)
    {
        const auto* response =
            test::Read<_trt__GetProfilesResponse>(m_context, m_text, answer, Operation::trt__GetProfiles);
        if (!response)
            return std::nullopt;
        DeviceInfo info;
        ReadProfiles(*response, info);
        return info.profiles;
    }

    Profile One(const Node& profile)
    {
        auto profiles = Convert(Answer({profile}));
        EXPECT_TRUE(profiles && profiles->size() == 1) << m_text;
        return profiles && !profiles->empty() ? profiles->front() : Profile{};
    }

    SoapContext m_context;
    std::string m_text;
};

TEST_F(ProfileConversion, KeepsEveryPartOfAFullProfile)
{
    const auto profile = One(FullProfile());
    EXPECT_EQ(profile.token, "p1");
    EXPECT_EQ(profile.name, "First");
    EXPECT_TRUE(profile.fixed);

    const auto& source = profile.videoSourceConfiguration;
    EXPECT_EQ(source.name, "Cam");
    EXPECT_EQ(source.sourceToken, "vs1");
    EXPECT_EQ(source.x + source.y + source.width + source.height, 1 + 2 + 640 + 480);
    ASSERT_EQ(source.lensDescriptions.size(), 1u);
    const auto& lens = source.lensDescriptions[0];
    EXPECT_FLOAT_EQ(lens.offsetY, 0.5f);
    EXPECT_FLOAT_EQ(lens.focalLength, 3.5f);
    EXPECT_FLOAT_EQ(lens.xFactor, 1.5f);
    ASSERT_EQ(lens.projections.size(), 2u);
    EXPECT_FLOAT_EQ(lens.projections[0].transmittance, 0.75f);
    EXPECT_FLOAT_EQ(lens.projections[1].transmittance, 1.0f) << "a projection without transmittance lets all through";

    const auto& encoder = profile.videoEncoderConfiguration;
    EXPECT_EQ(encoder.token, "vec1");
    EXPECT_EQ(encoder.encoding, Codec::H264);
    EXPECT_EQ(encoder.width, 1920);
    EXPECT_FLOAT_EQ(encoder.quality, 4.5f);
    EXPECT_TRUE(encoder.hasRateControl);
    EXPECT_EQ(encoder.bitrateLimit, 4000);
    EXPECT_EQ(encoder.govLength, 50);
    EXPECT_EQ(encoder.h264Profile, 3);
    EXPECT_EQ(encoder.multicast.address, "239.1.1.1");
    EXPECT_EQ(encoder.multicast.ttl, 3);
    EXPECT_EQ(encoder.sessionTimeout.ToSeconds(), 60.0);

    EXPECT_EQ(profile.audioSourceConfiguration.sourceToken, "as1");
    EXPECT_EQ(profile.audioEncoderConfiguration.token, "aec1");
    EXPECT_EQ(profile.audioEncoderConfiguration.encoding, Codec::G726At24);

    const auto& ptz = profile.ptzConfiguration;
    EXPECT_TRUE(ptz.present);
    EXPECT_EQ(ptz.useCount, 2);
    EXPECT_EQ(ptz.defaultSpaces.absolutePanTiltPosition, "http://a/pt");
    EXPECT_TRUE(ptz.hasDefaultSpeed);
    EXPECT_EQ(ptz.defaultPanTiltSpeedSpace.ToStringA(), "http://s/pt") << "blanks around a URI are trimmed";
    EXPECT_FALSE(ptz.defaultZoomSpeedSpace.IsValid());
    EXPECT_FLOAT_EQ(ptz.defaultZoomSpeed, 0.75f);
    EXPECT_EQ(ptz.defaultTimeoutText, "PT5S");
    EXPECT_EQ(ptz.defaultTimeout.ToSeconds(), 5.0);
    EXPECT_FLOAT_EQ(ptz.tiltMin, -0.5f);
    EXPECT_FLOAT_EQ(ptz.zoomMax, 1.0f);
    EXPECT_EQ(ptz.zoomLimitsSpace.ToStringA(), "http://l/z");
    EXPECT_FALSE(ptz.panTiltSpaceNotGeneric);
    EXPECT_TRUE(ptz.zoomSpaceNotGeneric);
}

TEST_F(ProfileConversion, KeepsOnlyProfilesWithVideoSourceAndEncoder)
{
    auto withoutEncoder = FullProfile();
    withoutEncoder.children.erase(withoutEncoder.children.begin() + 3);
    auto bare = Node("trt:Profiles", {{"token", "p2"}, {"fixed", "false"}},
                     {Node("tt:Name", "Second"), FullProfile().children[1], Encoder("JPEG", {})});
    const auto profiles = Convert(Answer({withoutEncoder, bare}));
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 1u);
    const auto& kept = profiles->front();
    EXPECT_EQ(kept.token, "p2");
    EXPECT_FALSE(kept.fixed);
    EXPECT_TRUE(kept.audioEncoderConfiguration.token.empty());
    EXPECT_FALSE(kept.ptzConfiguration.present);
    EXPECT_EQ(kept.videoEncoderConfiguration.encoding, Codec::JPEG);
    EXPECT_EQ(kept.videoEncoderConfiguration.govLength, 1);
    EXPECT_FALSE(kept.videoEncoderConfiguration.hasRateControl);
}

TEST_F(ProfileConversion, DerivesTheMulticastFlags)
{
    const struct {
        const char* type;
        const char* address;
        const char* port;
        const char* autoStart;
        bool multicastUsable, unicastUsable, ipv4;
    } cases[] = {
        {"IPv4", "239.1.1.1", "5000", "false", true, true, true},
        {"IPv4", "0.0.0.0", "5000", "false", false, true, true},
        {"IPv4", "239.1.1.1", "0", "false", false, true, true},
        {"IPv4", "239.1.1.1", "5000", "true", true, false, true},
        {"IPv6", "ff02::1", "5000", "true", false, true, false},
    };
    for (const auto& c : cases) {
        const auto profile = One(Node("trt:Profiles", {{"token", "p"}},
                                      {Node("tt:Name", "n"), FullProfile().children[1],
                                       Encoder("MPEG4", {Multicast(c.type, c.address, c.port, c.autoStart)})}));
        const auto& encoder = profile.videoEncoderConfiguration;
        EXPECT_EQ(encoder.multicastUsable, c.multicastUsable) << c.address << ":" << c.port;
        EXPECT_EQ(encoder.unicastUsable, c.unicastUsable) << c.autoStart;
        EXPECT_EQ(encoder.multicastIPv4, c.ipv4) << c.type;
        EXPECT_EQ(encoder.encoding, Codec::MPEG4);
        EXPECT_EQ(encoder.govLength, 0) << "MPEG-4 without its element";
    }
}

TEST_F(ProfileConversion, NamesTheAudioCodecByEncodingAndBitrate)
{
    const struct {
        const char* encoding;
        const char* bitrate;
        MediaSubType codec;
    } cases[] = {
        {"G711", "64", Codec::G711},     {"G726", "16", Codec::G726At16}, {"G726", "32", Codec::G726At32},
        {"G726", "40", Codec::G726At40}, {"G726", "64", Codec::Other},    {"AAC", "128", Codec::AAC},
    };
    for (const auto& [encoding, bitrate, codec] : cases) {
        auto profile = FullProfile();
        profile.children[4].children[2].text = encoding;
        profile.children[4].children[3].text = bitrate;
        EXPECT_EQ(One(profile).audioEncoderConfiguration.encoding, codec) << encoding << " at " << bitrate;
    }
}

TEST_F(ProfileConversion, TakesDurationsThatParseAndMarksTheRestAsMinusOneSecond)
{
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"PT60S", 60}, {"PT1M", 60}, {"-PT5S", -1}, {"soon", -1}};
    for (const auto& [text, seconds] : cases) {
        auto profile = FullProfile();
        profile.children[3].children.back().text = text;
        profile.children[5].children[7].text = text;
        const auto converted = One(profile);
        EXPECT_EQ(converted.videoEncoderConfiguration.sessionTimeout.ToSeconds(), seconds) << text;
        EXPECT_EQ(converted.ptzConfiguration.defaultTimeout.ToSeconds(), seconds) << text;
    }
}

TEST_F(ProfileConversion, FillsPtzDefaultsForWhatTheDeviceLeavesOut)
{
    auto profile = FullProfile();
    profile.children[5].children = {Node("tt:Name", "Head"), Node("tt:UseCount", "1"), Node("tt:NodeToken", "n")};
    const auto ptz = One(profile).ptzConfiguration;
    EXPECT_TRUE(ptz.present);
    EXPECT_EQ(ptz.defaultTimeoutText, "PT60S");
    EXPECT_EQ(ptz.defaultTimeout.ToSeconds(), 60.0);
    EXPECT_FALSE(ptz.hasDefaultSpeed);
    EXPECT_TRUE(ptz.panTiltSpaceNotGeneric) << "an absent space is not the generic one";
    EXPECT_TRUE(ptz.zoomSpaceNotGeneric);
}

// Whatever a camera leaves out or sends as nil, the answer gives profiles or is refused, and never a crash.
TEST_F(ProfileConversion, ReadsEveryMutilatedAnswer)
{
    int refused = 0;
    int kept = 0;
    test::ForEachMutilation(Answer({FullProfile()}), [&](const Node& answer, const std::string& what) {
        const auto profiles = Convert(answer);
        if (!profiles) {
            ++refused;
            return;
        }
        kept += static_cast<int>(profiles->size());
        const bool inProfile = what.ends_with(" in trt:Profiles");
        const bool dropped = what.ends_with("trt:Profiles in trt:GetProfilesResponse") ||
                             (inProfile && (what.find("tt:VideoSourceConfiguration ") != std::string::npos ||
                                            what.find("tt:VideoEncoderConfiguration ") != std::string::npos));
        const bool complete = !dropped;
        EXPECT_EQ(profiles->size(), complete ? 1u : 0u) << what;
    });
    EXPECT_GT(refused, 0) << "some required elements are missing in some variants";
    EXPECT_GT(kept, 0);
}

} // namespace
} // namespace ONVIF
