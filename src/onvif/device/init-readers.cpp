#include "onvif/device/init-readers.h"

#include "onvif/binding/generated/operations/tds-get-capabilities.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tds-get-relay-outputs.h"
#include "onvif/binding/generated/operations/trt-get-audio-sources.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-video-sources.h"
#include "onvif/device/url-text.h"
#include "onvif/soap/credential-mode.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

bool IsTrue(const xsd__boolean* value)
{
    return value && *value == xsd__boolean::true_;
}

template <typename T>
std::int64_t CountOf(const T* value)
{
    return value ? static_cast<std::int64_t>(*value) : 0;
}

// Each element of an array that the binding may leave null with a count above zero.
template <typename T, typename Visit>
void ForEach(const T* items, int count, Visit visit)
{
    for (int i = 0; items && i < count; ++i)
        visit(items[i]);
}

} // namespace

std::optional<CapabilityReport> ReadCapabilities(const _tds__GetCapabilitiesResponse& response,
                                                 DeviceDescription& description)
{
    const auto* capabilities = response.Capabilities;
    if (!capabilities)
        return std::nullopt;
    CapabilityReport report;
    auto& addresses = report.addresses;
    if (const auto* media = capabilities->Media) {
        addresses[Service::Media] = ParseTrimmed(media->XAddr);
        if (const auto* streaming = media->StreamingCapabilities) {
            description.rtpMulticast = IsTrue(streaming->RTPMulticast);
            description.rtpTcp = IsTrue(streaming->RTP_TCP);
            description.rtpRtspTcp = IsTrue(streaming->RTP_RTSP_TCP);
        }
    }
    const auto* device = capabilities->Device;
    if (device) {
        addresses[Service::Device] = ParseTrimmed(device->XAddr);
        if (device->IO) {
            description.relayOutputCount = CountOf(device->IO->RelayOutputs);
            description.inputConnectorCount = CountOf(device->IO->InputConnectors);
        }
    }
    if (capabilities->Imaging)
        addresses[Service::Imaging] = ParseTrimmed(capabilities->Imaging->XAddr);
    if (capabilities->Events) {
        addresses[Service::Event] = ParseTrimmed(capabilities->Events->XAddr);
        report.hasEvents = true;
    }
    if (capabilities->PTZ)
        addresses[Service::PTZ] = ParseTrimmed(capabilities->PTZ->XAddr);
    if (capabilities->Analytics)
        addresses[Service::Analytics] = ParseTrimmed(capabilities->Analytics->XAddr);
    if (capabilities->Extension && capabilities->Extension->DeviceIO)
        addresses[Service::DeviceIO] = ParseTrimmed(capabilities->Extension->DeviceIO->XAddr);
    else if (device && device->IO)
        addresses[Service::DeviceIO] = ParseTrimmed(device->XAddr);
    description.hasPtz = capabilities->PTZ != nullptr;
    return report;
}

std::wstring WidenDeviceText(const char* text)
{
    if (!text || !*text)
        return {};
    auto wide = zebbase::Utf8ToWide(text);
    if (!wide.empty())
        return wide;
    for (const char* c = text; *c; ++c)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return wide;
}

std::uint32_t ReadDeviceInformation(const _tds__GetDeviceInformationResponse& response, DeviceDescription& description)
{
    const auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    description.manufacturer = text(response.Manufacturer);
    description.model = WidenDeviceText(response.Model);
    description.firmwareVersion = text(response.FirmwareVersion);
    description.serialNumber = text(response.SerialNumber);
    description.hardwareId = text(response.HardwareId);

    if (description.manufacturer == "HIKVISION" && description.firmwareVersion.starts_with("V5"))
        return Option::ForeignDataAccepted;
    if (description.manufacturer == "GrandStream")
        description.flags |= DescriptionFlag::GrandStreamDevice;
    return 0;
}

void ReadVideoSources(const _trt__GetVideoSourcesResponse& response, DeviceInfo& info)
{
    info.videoSources.clear();
    ForEach(response.VideoSources, response.__sizeVideoSources, [&](const tt__VideoSource& source) {
        if (!source.token)
            return;
        VideoSource record;
        VideoSource::create(record, source);
        info.videoSources.push_back(std::move(record));
    });
}

void ReadAudioSources(const _trt__GetAudioSourcesResponse& response, DeviceInfo& info)
{
    info.audioSources.clear();
    ForEach(response.AudioSources, response.__sizeAudioSources, [&](const tt__AudioSource& source) {
        if (source.token)
            info.audioSources[source.token] = std::string("Audio ") + source.token;
    });
}

void ReadProfiles(const _trt__GetProfilesResponse& response, DeviceInfo& info)
{
    info.profiles.clear();
    ForEach(response.Profiles, response.__sizeProfiles, [&](const tt__Profile& profile) {
        Profile record;
        if (Profile::create(record, profile))
            info.profiles.push_back(std::move(record));
    });
}

void ReadRelayOutputs(const _tds__GetRelayOutputsResponse& response, DeviceInfo& info)
{
    info.relayOutputs.clear();
    ForEach(response.RelayOutputs, response.__sizeRelayOutputs, [&](const tt__RelayOutput& relay) {
        RelayOutput record;
        if (RelayOutput::create(record, relay))
            info.relayOutputs[record.token] = std::move(record);
    });
}

} // namespace ONVIF
