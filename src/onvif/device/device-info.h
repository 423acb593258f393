// The device model: a device's video and audio sources, its usable media profiles, its relay outputs and its raw
// event properties, with the lookups by source and profile token that the proxy's objects use. Written only by the
// initialisation of its device (one handler at a time) and read after it has ended; no lock of its own.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "onvif/device/onvif-profile.h"

namespace ONVIF {

struct tt__RelayOutput;

struct RelayOutput {
    std::string token;
    std::int32_t bistable = 0; // 1 for a bistable relay
    std::string delayTime;     // xsd:duration text, as the device gave it
    std::int32_t idleOpen = 0; // 1 when the idle state is open

    // False for a relay without its token, which the model leaves out.
    static bool create(RelayOutput& record, const tt__RelayOutput& relay);
};

struct DeviceInfo {
    std::vector<VideoSource> videoSources;
    std::map<std::string, std::string> audioSources; // token to "Audio " and the token
    std::list<Profile> profiles;
    std::map<std::string, RelayOutput> relayOutputs;
    std::string eventProperties; // the whole GetEventProperties answer

    // The configuration names of the profiles on that source, joined by '/'; a name already contained in the text
    // gathered so far is left out.
    std::string GetVideoSourceConfigurationNames(const std::string& sourceToken) const;
    std::string GetAudioSourceConfigurationNames(const std::string& sourceToken) const;

    std::list<Profile> GetProfilesOfVideoSource(const std::string& sourceToken) const;
    bool HasPtzProfile(const std::string& sourceToken) const;
    // The first profile on that source with a PTZ configuration; false leaves token as it was.
    bool GetPtzProfileToken(const std::string& sourceToken, std::string& token) const;
    // False leaves profile as it was.
    bool GetProfile(const std::string& token, Profile& profile) const;
    // The sources that some profile uses, in their order.
    std::vector<VideoSource> GetVideoSourcesWithProfiles() const;

    // At the end of the initialisation: each profile takes a copy of its video source, and audio sources that no
    // profile with an audio encoder uses are dropped.
    void Complete();
};

} // namespace ONVIF
