/*
 * Checks DeviceInfo on hand-made profiles and sources, with no device or XML involved. Profiles
 * refer to their sources by token text, so the tests mix tokens that match with tokens that don't,
 * and look at joined names, lookups and what Complete() fills in or removes.
 */
#include "onvif/device/device-info.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

// The name goes into the video source configuration; the profile's own name stays empty, which the
// lookup test relies on to tell the two apart.
Profile MakeProfile(const std::string& token, const std::string& source, const std::string& name, bool ptz = false)
{
    Profile profile;
    profile.token = token;
    profile.videoSourceConfiguration.sourceToken = source;
    profile.videoSourceConfiguration.name = name;
    profile.ptzConfiguration.present = ptz;
    return profile;
}

TEST(DeviceInfo, JoinsConfigurationNamesUnlessContainedSoFar)
{
    // A name is left out if the text joined so far contains it, even as part of a longer name, so
    // order counts. "Cam2" isn't in "Cam" and is added, but "Cam" is in "Cam2" and is dropped.
    const struct {
        std::vector<std::string> names;
        std::string joined;
    } cases[] = {
        {{"Cam", "Cam2"}, "Cam/Cam2"},
        {{"Cam2", "Cam"}, "Cam2"},
        {{"Day", "Day", "Night"}, "Day/Night"},
    };
    for (const auto& [names, joined] : cases) {
        DeviceInfo info;
        for (const auto& name : names)
            info.profiles.push_back(MakeProfile("p" + name, "vs1", name));
        info.profiles.push_back(MakeProfile("other", "vs2", "Elsewhere"));
        EXPECT_EQ(info.GetVideoSourceConfigurationNames("vs1"), joined);
    }
}

TEST(DeviceInfo, LooksProfilesUpBySourceAndToken)
{
    DeviceInfo info;
    info.videoSources = {{"vs1", 25, 640, 480}, {"vs2", 30, 1920, 1080}, {"vs3", 15, 320, 240}};
    info.profiles = {MakeProfile("a", "vs2", "A"), MakeProfile("b", "vs2", "B", true),
                     MakeProfile("c", "vs2", "C", true)};
    info.profiles.back().audioSourceConfiguration = {"Mic", "asc", "as1"};

    const auto used = info.GetVideoSourcesWithProfiles();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].token, "vs2");
    EXPECT_EQ(info.GetProfilesOfVideoSource("vs2").size(), 3u);
    EXPECT_EQ(info.GetAudioSourceConfigurationNames("as1"), "Mic");

    std::string token = "unchanged";
    EXPECT_TRUE(info.HasPtzProfile("vs2"));
    // Profile a has no PTZ, and both b and c do; the first in list order wins.
    EXPECT_TRUE(info.GetPtzProfileToken("vs2", token));
    EXPECT_EQ(token, "b");

    token = "unchanged";
    EXPECT_FALSE(info.HasPtzProfile("vs1"));
    // A failed lookup must leave the output argument as it was, which is why the token is set to a
    // known text again before this.
    EXPECT_FALSE(info.GetPtzProfileToken("vs1", token));
    EXPECT_EQ(token, "unchanged");
    EXPECT_TRUE(info.GetProfilesOfVideoSource("VS2").empty()) << "tokens compare case-sensitively";
    EXPECT_TRUE(info.GetVideoSourceConfigurationNames("vs9").empty());

    Profile found = MakeProfile("kept", "x", "x");
    EXPECT_FALSE(info.GetProfile("missing", found));
    EXPECT_EQ(found.token, "kept");
    EXPECT_TRUE(info.GetProfile("c", found));
    EXPECT_EQ(found.name, "");
    EXPECT_EQ(found.videoSourceConfiguration.name, "C");

    DeviceInfo copy = info;
    copy.profiles.front().token = "changed";
    EXPECT_EQ(info.profiles.front().token, "a") << "a copy is independent";
}

TEST(DeviceInfo, CompletesProfilesWithTheirSourceAndDropsUnusedAudio)
{
    DeviceInfo info;
    info.videoSources = {{"vs1", 25, 640, 480}};
    info.audioSources = {{"as1", "Audio as1"}, {"as2", "Audio as2"}, {"as3", "Audio as3"}};
    auto withAudio = MakeProfile("a", "vs1", "A");
    withAudio.audioSourceConfiguration.sourceToken = "as2";
    withAudio.audioEncoderConfiguration.token = "aec";
    // This profile names an audio source but has no audio encoder, so as3 counts as unused. No
    // profile names as1, and only as2 remains.
    auto sourceOnly = MakeProfile("b", "vs9", "B");
    sourceOnly.audioSourceConfiguration.sourceToken = "as3";
    info.profiles = {withAudio, sourceOnly};

    info.Complete();
    EXPECT_EQ(info.profiles.front().videoSource.width, 640);
    EXPECT_TRUE(info.profiles.back().videoSource.token.empty()) << "a source that isn't there leaves it empty";
    ASSERT_EQ(info.audioSources.size(), 1u);
    EXPECT_EQ(info.audioSources.begin()->first, "as2");
}

} // namespace
} // namespace ONVIF
