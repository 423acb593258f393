#include "onviftqv/profile-choice.h"

namespace onviftqv {
namespace {

int VideoPriority(ONVIF::MediaSubType encoding)
{
    switch (encoding) {
    case ONVIF::Codec::H264:
        return 5;
    case ONVIF::Codec::MPEG4:
        return 4;
    case ONVIF::Codec::JPEG:
        return 3;
    default:
        return 1; // not recorded: the stream's own description decides what plays
    }
}

int AudioPriority(const ONVIF::AudioEncoderConfiguration& encoder)
{
    switch (encoder.encoding) {
    case ONVIF::Codec::AAC:
        return 6;
    case ONVIF::Codec::G711:
        return 5;
    case ONVIF::Codec::G726At40:
        return 4;
    case ONVIF::Codec::G726At32:
        return 3;
    case ONVIF::Codec::G726At24:
        return 2;
    case ONVIF::Codec::G726At16:
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::optional<std::string> BestVideoProfile(const std::list<ONVIF::Profile>& profiles, const std::string& sourceToken)
{
    std::optional<std::string> best;
    int bestPriority = 0;
    for (const auto& profile : profiles) {
        if (profile.videoSourceConfiguration.sourceToken != sourceToken)
            continue;
        const int priority = VideoPriority(profile.videoEncoderConfiguration.encoding);
        if (priority > bestPriority) {
            best = profile.token;
            bestPriority = priority;
        }
    }
    return best;
}

std::optional<std::string> BestAudioProfile(const std::list<ONVIF::Profile>& profiles, const std::string& sourceToken)
{
    std::optional<std::string> best;
    int bestPriority = 0;
    for (const auto& profile : profiles) {
        if (profile.audioSourceConfiguration.sourceToken != sourceToken ||
            profile.audioEncoderConfiguration.token.empty())
            continue;
        const int priority = AudioPriority(profile.audioEncoderConfiguration);
        if (priority > bestPriority) {
            best = profile.token;
            bestPriority = priority;
        }
    }
    return best;
}

} // namespace onviftqv
