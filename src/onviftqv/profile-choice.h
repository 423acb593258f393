// Which media profile of a source a stream plays when the host named none: the first of the highest priority among
// those of the source, by the encoder's encoding. Plain functions over the device model; any thread.
#pragma once

#include <list>
#include <optional>
#include <string>

#include "onvif/device/onvif-profile.h"

namespace onviftqv {

// H.264 before MPEG-4 before JPEG; a profile whose encoding the model didn't record still plays, after all those.
std::optional<std::string> BestVideoProfile(const std::list<ONVIF::Profile>& profiles, const std::string& sourceToken);

// AAC, G.711, then G.726 by falling bit rate; a profile without an audio encoder, or of another encoding, never plays.
std::optional<std::string> BestAudioProfile(const std::list<ONVIF::Profile>& profiles, const std::string& sourceToken);

} // namespace onviftqv
