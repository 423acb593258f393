#include "onvif/device/onvif-profile.h"

#include <cstring>

#include "onvif/binding/duration.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-video-sources.h"
#include "onvif/device/url-text.h"
#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

// The binding leaves a text null when it is absent or nil.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

template <typename T>
T ValueOr(const T* value, T fallback)
{
    return value ? *value : fallback;
}

bool IsTrue(const xsd__boolean* value)
{
    return value && *value == xsd__boolean::true_;
}

zebbase::Time DurationSpan(const char* text)
{
    return zebbase::Time::FromSeconds(ParseDuration(text), 0);
}

MediaSubType AudioCodec(tt__AudioEncoding encoding, int bitrate)
{
    switch (encoding) {
    case tt__AudioEncoding::G711:
        return Codec::G711;
    case tt__AudioEncoding::AAC:
        return Codec::AAC;
    case tt__AudioEncoding::G726:
        switch (bitrate) {
        case 16:
            return Codec::G726At16;
        case 24:
            return Codec::G726At24;
        case 32:
            return Codec::G726At32;
        case 40:
            return Codec::G726At40;
        }
    }
    return Codec::Other;
}

} // namespace

void VideoSource::create(VideoSource& record, const tt__VideoSource& source)
{
    record.token = Text(source.token);
    record.frameRate = source.Framerate;
    if (source.Resolution) {
        record.width = source.Resolution->Width;
        record.height = source.Resolution->Height;
    }
}

void MulticastConfiguration::create(MulticastConfiguration& record, const tt__MulticastConfiguration& multicast)
{
    record.address = multicast.Address ? Text(multicast.Address->IPv4Address) : std::string();
    record.port = multicast.Port;
    record.ttl = multicast.TTL;
    record.autoStart = multicast.AutoStart != xsd__boolean::false_;
}

void VideoEncoderConfiguration::create(VideoEncoderConfiguration& record,
                                       const tt__VideoEncoderConfiguration& configuration)
{
    record.token = Text(configuration.token);
    record.name = Text(configuration.Name);
    switch (configuration.Encoding) {
    case tt__VideoEncoding::JPEG:
        record.encoding = Codec::JPEG;
        record.govLength = 1;
        break;
    case tt__VideoEncoding::MPEG4:
        record.encoding = Codec::MPEG4;
        if (configuration.MPEG4) {
            record.govLength = configuration.MPEG4->GovLength;
            record.mpeg4Profile = static_cast<std::int32_t>(configuration.MPEG4->Mpeg4Profile);
        }
        break;
    case tt__VideoEncoding::H264:
        record.encoding = Codec::H264;
        if (configuration.H264) {
            record.govLength = configuration.H264->GovLength;
            record.h264Profile = static_cast<std::int32_t>(configuration.H264->H264Profile);
        }
        break;
    default:
        record.encoding = Codec::Other;
    }
    if (configuration.Resolution) {
        record.width = configuration.Resolution->Width;
        record.height = configuration.Resolution->Height;
    }
    record.quality = configuration.Quality;
    record.hasRateControl = configuration.RateControl != nullptr;
    if (configuration.RateControl) {
        record.frameRateLimit = configuration.RateControl->FrameRateLimit;
        record.encodingInterval = configuration.RateControl->EncodingInterval;
        record.bitrateLimit = configuration.RateControl->BitrateLimit;
    }

    record.multicastUsable = false;
    record.unicastUsable = true;
    record.multicastIPv4 = false;
    const auto* multicast = configuration.Multicast;
    if (multicast && multicast->Address && multicast->Address->Type == tt__IPType::IPv4) {
        record.multicastIPv4 = true;
        MulticastConfiguration::create(record.multicast, *multicast);
        if (record.multicast.autoStart)
            record.unicastUsable = false;
        if (record.multicast.address != "0.0.0.0" && record.multicast.port != 0)
            record.multicastUsable = true;
    }
    record.sessionTimeout = DurationSpan(configuration.SessionTimeout);
}

void LensDescription::create(LensDescription& record, const tt__LensDescription& lens)
{
    if (lens.Offset) {
        record.offsetX = ValueOr(lens.Offset->x, 0.0f);
        record.offsetY = ValueOr(lens.Offset->y, 0.0f);
    }
    record.xFactor = lens.XFactor;
    record.focalLength = ValueOr(lens.FocalLength, 0.0f);
    for (int i = 0; lens.Projection && i < lens.__sizeProjection; ++i) {
        const auto& projection = lens.Projection[i];
        record.projections.push_back({projection.Angle, projection.Radius, ValueOr(projection.Transmittance, 1.0f)});
    }
}

void VideoSourceConfiguration::create(VideoSourceConfiguration& record,
                                      const tt__VideoSourceConfiguration& configuration)
{
    record.name = Text(configuration.Name);
    record.token = Text(configuration.token);
    record.sourceToken = Text(configuration.SourceToken);
    if (configuration.Bounds) {
        record.x = configuration.Bounds->x;
        record.y = configuration.Bounds->y;
        record.width = configuration.Bounds->width;
        record.height = configuration.Bounds->height;
    }
    const auto* extension = configuration.Extension ? configuration.Extension->Extension : nullptr;
    for (int i = 0; extension && extension->LensDescription && i < extension->__sizeLensDescription; ++i) {
        LensDescription lens;
        LensDescription::create(lens, extension->LensDescription[i]);
        record.lensDescriptions.push_back(std::move(lens));
    }
}

void AudioEncoderConfiguration::create(AudioEncoderConfiguration& record,
                                       const tt__AudioEncoderConfiguration& configuration)
{
    record.name = Text(configuration.Name);
    record.token = Text(configuration.token);
    record.bitrate = configuration.Bitrate;
    record.sampleRate = configuration.SampleRate;
    record.encoding = AudioCodec(configuration.Encoding, configuration.Bitrate);
}

void AudioSourceConfiguration::create(AudioSourceConfiguration& record,
                                      const tt__AudioSourceConfiguration& configuration)
{
    record.name = Text(configuration.Name);
    record.token = Text(configuration.token);
    record.sourceToken = Text(configuration.SourceToken);
}

void PTZConfiguration::create(PTZConfiguration& record, const tt__PTZConfiguration& configuration)
{
    ZEBBASE_LOG(1, "Create ONVIF PTZ configuration.");
    record.present = true;
    record.name = Text(configuration.Name);
    record.useCount = configuration.UseCount;
    record.token = Text(configuration.token);
    record.nodeToken = Text(configuration.NodeToken);

    auto& spaces = record.defaultSpaces;
    spaces.absolutePanTiltPosition = Text(configuration.DefaultAbsolutePantTiltPositionSpace);
    spaces.absoluteZoomPosition = Text(configuration.DefaultAbsoluteZoomPositionSpace);
    spaces.relativePanTiltTranslation = Text(configuration.DefaultRelativePanTiltTranslationSpace);
    spaces.relativeZoomTranslation = Text(configuration.DefaultRelativeZoomTranslationSpace);
    spaces.continuousPanTiltVelocity = Text(configuration.DefaultContinuousPanTiltVelocitySpace);
    spaces.continuousZoomVelocity = Text(configuration.DefaultContinuousZoomVelocitySpace);

    if (const auto* speed = configuration.DefaultPTZSpeed) {
        record.hasDefaultSpeed = true;
        if (speed->PanTilt) {
            record.defaultPanTiltSpeedSpace = ParseTrimmed(speed->PanTilt->space);
            record.defaultPanSpeed = speed->PanTilt->x;
            record.defaultTiltSpeed = speed->PanTilt->y;
        }
        if (speed->Zoom) {
            record.defaultZoomSpeedSpace = ParseTrimmed(speed->Zoom->space);
            record.defaultZoomSpeed = speed->Zoom->x;
        }
    }

    record.defaultTimeoutText = configuration.DefaultPTZTimeout ? configuration.DefaultPTZTimeout : "PT60S";
    record.defaultTimeout = DurationSpan(record.defaultTimeoutText.c_str());

    if (const auto* range = configuration.PanTiltLimits ? configuration.PanTiltLimits->Range : nullptr) {
        record.panTiltLimitsSpace = ParseTrimmed(range->URI);
        if (range->XRange) {
            record.panMin = range->XRange->Min;
            record.panMax = range->XRange->Max;
        }
        if (range->YRange) {
            record.tiltMin = range->YRange->Min;
            record.tiltMax = range->YRange->Max;
        }
    }
    if (const auto* range = configuration.ZoomLimits ? configuration.ZoomLimits->Range : nullptr) {
        record.zoomLimitsSpace = ParseTrimmed(range->URI);
        if (range->XRange) {
            record.zoomMin = range->XRange->Min;
            record.zoomMax = range->XRange->Max;
        }
    }

    record.panTiltSpaceNotGeneric = spaces.continuousPanTiltVelocity != kGenericPanTiltVelocitySpace;
    record.zoomSpaceNotGeneric = spaces.continuousZoomVelocity != kGenericZoomVelocitySpace;
}

bool Profile::create(Profile& record, const tt__Profile& profile)
{
    record.token = Text(profile.token);
    record.name = Text(profile.Name);
    record.fixed = IsTrue(profile.fixed);
    if (!profile.VideoSourceConfiguration)
        return false;
    VideoSourceConfiguration::create(record.videoSourceConfiguration, *profile.VideoSourceConfiguration);
    if (!profile.VideoEncoderConfiguration)
        return false;
    VideoEncoderConfiguration::create(record.videoEncoderConfiguration, *profile.VideoEncoderConfiguration);
    if (profile.AudioSourceConfiguration)
        AudioSourceConfiguration::create(record.audioSourceConfiguration, *profile.AudioSourceConfiguration);
    if (profile.AudioEncoderConfiguration)
        AudioEncoderConfiguration::create(record.audioEncoderConfiguration, *profile.AudioEncoderConfiguration);
    if (profile.PTZConfiguration)
        PTZConfiguration::create(record.ptzConfiguration, *profile.PTZConfiguration);
    return true;
}

} // namespace ONVIF
