// The device model's records of a media profile and of the sources and configurations it names, with the functions
// that make them from the binding's structures of a GetProfiles or GetVideoSources answer. Value types: copied member
// by member, written by the initialisation's handlers on one pool thread at a time and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zebbase/net/url.h"
#include "zebbase/time/time.h"

namespace ONVIF {

struct tt__AudioEncoderConfiguration;
struct tt__AudioSourceConfiguration;
struct tt__LensDescription;
struct tt__MulticastConfiguration;
struct tt__PTZConfiguration;
struct tt__Profile;
struct tt__VideoEncoderConfiguration;
struct tt__VideoSource;
struct tt__VideoSourceConfiguration;

// The codec of a profile's encoder.
using MediaSubType = std::uint32_t;
namespace Codec {
inline constexpr MediaSubType Other = 0;
inline constexpr MediaSubType H264 = 8;
inline constexpr MediaSubType MPEG4 = 16;
inline constexpr MediaSubType JPEG = 64;
inline constexpr MediaSubType G711 = 512;
inline constexpr MediaSubType G726At16 = 1024;
inline constexpr MediaSubType G726At24 = 2048;
inline constexpr MediaSubType G726At32 = 4096;
inline constexpr MediaSubType G726At40 = 8192;
inline constexpr MediaSubType AAC = 16384;
} // namespace Codec

// The generic velocity spaces of the ONVIF PTZ specification.
inline constexpr const char* kGenericPanTiltVelocitySpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
inline constexpr const char* kGenericZoomVelocitySpace =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";

struct VideoSource {
    std::string token;
    float frameRate = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    static void create(VideoSource& record, const tt__VideoSource& source);
};

struct MulticastConfiguration {
    std::string address;
    std::int32_t port = 0;
    std::int32_t ttl = 0;
    bool autoStart = false;

    static void create(MulticastConfiguration& record, const tt__MulticastConfiguration& multicast);
};

struct VideoEncoderConfiguration {
    std::string name;
    std::string token;
    MediaSubType encoding = Codec::Other;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float quality = 0;
    bool hasRateControl = false;
    std::int32_t frameRateLimit = 0;
    std::int32_t encodingInterval = 0;
    std::int32_t bitrateLimit = 0;
    std::int32_t govLength = 0;
    std::int32_t mpeg4Profile = 0;
    std::int32_t h264Profile = 0;
    bool multicastUsable = false; // an IPv4 group that is not 0.0.0.0, on a port that is not 0
    bool unicastUsable = false;   // the IPv4 group doesn't start by itself
    bool multicastIPv4 = false;
    MulticastConfiguration multicast;
    zebbase::Time sessionTimeout;

    static void create(VideoEncoderConfiguration& record, const tt__VideoEncoderConfiguration& configuration);
};

struct LensProjection {
    float angle = 0;
    float radius = 0;
    float transmittance = 0;
};

struct LensDescription {
    float offsetX = 0;
    float offsetY = 0;
    float xFactor = 0;
    float focalLength = 0;
    std::vector<LensProjection> projections;

    static void create(LensDescription& record, const tt__LensDescription& lens);
};

struct VideoSourceConfiguration {
    std::string name;
    std::string token;
    std::string sourceToken;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<LensDescription> lensDescriptions;

    static void create(VideoSourceConfiguration& record, const tt__VideoSourceConfiguration& configuration);
};

struct AudioEncoderConfiguration {
    std::string name;
    std::string token; // empty when the profile has none
    MediaSubType encoding = Codec::Other;
    std::int32_t bitrate = 0;
    std::int32_t sampleRate = 0;

    static void create(AudioEncoderConfiguration& record, const tt__AudioEncoderConfiguration& configuration);
};

struct AudioSourceConfiguration {
    std::string name;
    std::string token;
    std::string sourceToken;

    static void create(AudioSourceConfiguration& record, const tt__AudioSourceConfiguration& configuration);
};

struct PTZSpaces {
    std::string absolutePanTiltPosition;
    std::string absoluteZoomPosition;
    std::string relativePanTiltTranslation;
    std::string relativeZoomTranslation;
    std::string continuousPanTiltVelocity;
    std::string continuousZoomVelocity;
};

struct PTZConfiguration {
    bool present = false;
    std::string name;
    std::string token;
    std::int32_t useCount = 0;
    std::string nodeToken;
    PTZSpaces defaultSpaces;
    bool hasDefaultSpeed = false;
    zebbase::URL defaultPanTiltSpeedSpace;
    float defaultPanSpeed = 0;
    float defaultTiltSpeed = 0;
    zebbase::URL defaultZoomSpeedSpace;
    float defaultZoomSpeed = 0;
    zebbase::Time defaultTimeout;
    std::string defaultTimeoutText;
    zebbase::URL zoomLimitsSpace;
    zebbase::URL panTiltLimitsSpace;
    float panMin = 0;
    float panMax = 0;
    float tiltMin = 0;
    float tiltMax = 0;
    float zoomMin = 0;
    float zoomMax = 0;
    bool panTiltSpaceNotGeneric = false;
    bool zoomSpaceNotGeneric = false;

    static void create(PTZConfiguration& record, const tt__PTZConfiguration& configuration);
};

struct Profile {
    VideoSource videoSource; // filled at the end of the initialisation
    VideoEncoderConfiguration videoEncoderConfiguration;
    VideoSourceConfiguration videoSourceConfiguration;
    AudioEncoderConfiguration audioEncoderConfiguration;
    AudioSourceConfiguration audioSourceConfiguration;
    PTZConfiguration ptzConfiguration;
    std::string token;
    std::string name;
    bool fixed = false;

    // False for a profile without a video source or video encoder configuration, which the device model leaves out.
    static bool create(Profile& record, const tt__Profile& profile);
};

} // namespace ONVIF
