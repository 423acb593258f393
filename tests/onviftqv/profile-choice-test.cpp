// Which profile a stream of a source plays when the host named none.
#include <gtest/gtest.h>

#include "onviftqv/profile-choice.h"

namespace onviftqv {
namespace {

// Sets just the token, source and encoding; the other members keep their defaults, so a case's
// outcome can rest on these three and the list order alone.
ONVIF::Profile Video(const char* token, const char* source, ONVIF::MediaSubType encoding)
{
    ONVIF::Profile profile;
    profile.token = token;
    profile.videoSourceConfiguration.sourceToken = source;
    profile.videoEncoderConfiguration.encoding = encoding;
    return profile;
}

// The encoding stays set even when hasEncoder is false, so the "none" case, AAC from the right
// source, differs from a choosable profile in its encoder token alone.
ONVIF::Profile Audio(const char* token, const char* source, ONVIF::MediaSubType encoding, bool hasEncoder = true)
{
    ONVIF::Profile profile;
    profile.token = token;
    profile.audioSourceConfiguration.sourceToken = source;
    profile.audioEncoderConfiguration.encoding = encoding;
    profile.audioEncoderConfiguration.token = hasEncoder ? "encoder" : "";
    return profile;
}

TEST(ProfileChoice, TakesTheFirstOfTheBestVideoEncodingOfTheSource)
{
    using namespace ONVIF::Codec;
    // Encoding outranks position, and position breaks ties: in the first case "m4" leads the list,
    // yet "h1" wins, and "h2" loses to it only by coming later.
    const struct {
        std::list<ONVIF::Profile> profiles;
        std::optional<std::string> chosen;
    } cases[] = {
        {{Video("m4", "v1", MPEG4), Video("h1", "v1", H264), Video("h2", "v1", H264)}, "h1"},
        {{Video("j", "v1", JPEG), Video("m4", "v1", MPEG4)}, "m4"},
        {{Video("other", "v2", H264), Video("j", "v1", JPEG)}, "j"},
        {{Video("unrecorded", "v1", Other)}, "unrecorded"}, // the stream's own description decides
        {{Video("unrecorded", "v1", Other), Video("j", "v1", JPEG)}, "j"},
        {{Video("other", "v2", H264)}, std::nullopt},
    };
    // The failure message reads the front profile, so a case needs at least one.
    for (const auto& [profiles, chosen] : cases)
        EXPECT_EQ(BestVideoProfile(profiles, "v1"), chosen) << profiles.front().token;
}

TEST(ProfileChoice, PrefersAacThenG711AndNeverAProfileWithoutAudioEncoder)
{
    using namespace ONVIF::Codec;
    // Unlike video, where Other is still taken as a last resort, an encoding that is no audio
    // codec yields nothing. Between the two G726 rates the higher wins, though listed second.
    const struct {
        std::list<ONVIF::Profile> profiles;
        std::optional<std::string> chosen;
    } cases[] = {
        {{Audio("g711", "a1", G711), Audio("aac", "a1", AAC)}, "aac"},
        {{Audio("g726", "a1", G726At16), Audio("g711", "a1", G711)}, "g711"},
        {{Audio("g726-16", "a1", G726At16), Audio("g726-40", "a1", G726At40)}, "g726-40"},
        {{Audio("none", "a1", AAC, false)}, std::nullopt},
        {{Audio("other", "a1", H264)}, std::nullopt},
        {{Audio("aac", "a2", AAC)}, std::nullopt},
    };
    for (const auto& [profiles, chosen] : cases)
        EXPECT_EQ(BestAudioProfile(profiles, "a1"), chosen) << profiles.front().token;
}

} // namespace
} // namespace onviftqv
