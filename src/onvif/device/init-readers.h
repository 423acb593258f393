// What the initialisation keeps of each answer it reads: service addresses and capability fields, the identity texts
// with the vendor adjustments, and the sources, profiles and relays of the device model. Plain functions from the
// binding's structures, in which every absent or nil element is a null pointer; they run on the pool thread that
// handles the answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "onvif/device/device-description.h"
#include "onvif/device/device-info.h"
#include "onvif/soap/service-type.h"
#include "zebbase/net/url.h"

namespace ONVIF {

struct _tds__GetCapabilitiesResponse;
struct _tds__GetDeviceInformationResponse;
struct _tds__GetRelayOutputsResponse;
struct _trt__GetAudioSourcesResponse;
struct _trt__GetProfilesResponse;
struct _trt__GetVideoSourcesResponse;

struct CapabilityReport {
    std::array<std::optional<zebbase::URL>, Service::Count> addresses; // the kinds to replace
    bool hasEvents = false;
};

// Nullopt for an answer without Capabilities.
std::optional<CapabilityReport> ReadCapabilities(const _tds__GetCapabilitiesResponse& response,
                                                 DeviceDescription& description);
// Returns the option bits to set on the transaction manager.
std::uint32_t ReadDeviceInformation(const _tds__GetDeviceInformationResponse& response, DeviceDescription& description);

// Each empties its member first; entries without a token are left out.
void ReadVideoSources(const _trt__GetVideoSourcesResponse& response, DeviceInfo& info);
void ReadAudioSources(const _trt__GetAudioSourcesResponse& response, DeviceInfo& info);
void ReadProfiles(const _trt__GetProfilesResponse& response, DeviceInfo& info);
void ReadRelayOutputs(const _tds__GetRelayOutputsResponse& response, DeviceInfo& info);

// UTF-8 to wide text; text that isn't UTF-8 is widened byte by byte as Latin-1.
std::wstring WidenDeviceText(const char* text);

} // namespace ONVIF
