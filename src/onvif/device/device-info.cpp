#include "onvif/device/device-info.h"

#include <algorithm>

#include "onvif/binding/generated/types/tt-relay-output-settings.h"
#include "onvif/binding/generated/types/tt-relay-output.h"
#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

template <typename NameOf>
std::string JoinNames(const std::list<Profile>& profiles, NameOf nameOf)
{
    std::string names;
    bool first = true;
    for (const auto& profile : profiles) {
        const std::string* name = nameOf(profile);
        if (!name)
            continue;
        if (first)
            names = *name;
        else if (names.find(*name) == std::string::npos)
            names += "/" + *name;
        first = false;
    }
    return names;
}

bool UsesAudioSource(const Profile& profile, const std::string& token)
{
    return profile.audioSourceConfiguration.sourceToken == token && !profile.audioEncoderConfiguration.token.empty();
}

} // namespace

bool RelayOutput::create(RelayOutput& record, const tt__RelayOutput& relay)
{
    if (!relay.token)
        return false;
    record.token = relay.token;
    const auto* properties = relay.Properties;
    record.bistable = properties && properties->Mode == tt__RelayMode::Bistable ? 1 : 0;
    record.delayTime = properties && properties->DelayTime ? properties->DelayTime : "";
    record.idleOpen = properties && properties->IdleState == tt__RelayIdleState::open ? 1 : 0;
    return true;
}

std::string DeviceInfo::GetVideoSourceConfigurationNames(const std::string& sourceToken) const
{
    return JoinNames(profiles, [&](const Profile& profile) {
        const auto& configuration = profile.videoSourceConfiguration;
        return configuration.sourceToken == sourceToken ? &configuration.name : nullptr;
    });
}

std::string DeviceInfo::GetAudioSourceConfigurationNames(const std::string& sourceToken) const
{
    return JoinNames(profiles, [&](const Profile& profile) {
        const auto& configuration = profile.audioSourceConfiguration;
        return configuration.sourceToken == sourceToken ? &configuration.name : nullptr;
    });
}

std::list<Profile> DeviceInfo::GetProfilesOfVideoSource(const std::string& sourceToken) const
{
    std::list<Profile> found;
    for (const auto& profile : profiles)
        if (profile.videoSourceConfiguration.sourceToken == sourceToken)
            found.push_back(profile);
    return found;
}

bool DeviceInfo::HasPtzProfile(const std::string& sourceToken) const
{
    std::string token;
    return GetPtzProfileToken(sourceToken, token);
}

bool DeviceInfo::GetPtzProfileToken(const std::string& sourceToken, std::string& token) const
{
    for (const auto& profile : profiles) {
        if (profile.videoSourceConfiguration.sourceToken == sourceToken && profile.ptzConfiguration.present) {
            token = profile.token;
            return true;
        }
    }
    return false;
}

bool DeviceInfo::GetProfile(const std::string& token, Profile& profile) const
{
    const auto found =
        std::find_if(profiles.begin(), profiles.end(), [&](const Profile& each) { return each.token == token; });
    if (found == profiles.end())
        return false;
    profile = *found;
    return true;
}

std::vector<VideoSource> DeviceInfo::GetVideoSourcesWithProfiles() const
{
    std::vector<VideoSource> used;
    for (const auto& source : videoSources) {
        const bool named = std::any_of(profiles.begin(), profiles.end(), [&](const Profile& profile) {
            return profile.videoSourceConfiguration.sourceToken == source.token;
        });
        if (named)
            used.push_back(source);
    }
    return used;
}

void DeviceInfo::Complete()
{
    for (auto& profile : profiles) {
        const auto source = std::find_if(videoSources.begin(), videoSources.end(), [&](const VideoSource& each) {
            return each.token == profile.videoSourceConfiguration.sourceToken;
        });
        if (source != videoSources.end())
            profile.videoSource = *source;
    }
    for (auto entry = audioSources.begin(); entry != audioSources.end();) {
        const auto& token = entry->first;
        const bool used = std::any_of(profiles.begin(), profiles.end(),
                                      [&](const Profile& profile) { return UsesAudioSource(profile, token); });
        if (used) {
            ++entry;
            continue;
        }
        ZEBBASE_LOG(2, "Dropping audio source with token \""
                           << token
                           << "\" since the AudioSourceConfiguration and AudioEncoderConfiguration are not referenced "
                              "by any profile - this must be done by prevous configuration");
        entry = audioSources.erase(entry);
    }
}

} // namespace ONVIF
