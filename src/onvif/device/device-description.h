// A device's identity and capabilities as its initialisation read them, beside its device model. Written only by
// that initialisation and read after it has ended; no lock of its own.
#pragma once

#include <cstdint>
#include <string>

namespace ONVIF {

namespace DescriptionFlag {
inline constexpr std::uint32_t RelayOutputsFailed = 1;
inline constexpr std::uint32_t EventPropertiesFailed = 2;
inline constexpr std::uint32_t GrandStreamDevice = 4;
} // namespace DescriptionFlag

struct DeviceDescription {
    bool rtpMulticast = false;
    bool rtpTcp = false;
    bool rtpRtspTcp = false;
    std::int64_t relayOutputCount = 0;
    std::int64_t inputConnectorCount = 0;
    std::string manufacturer;
    std::wstring model;
    std::string firmwareVersion;
    std::string serialNumber;
    std::string hardwareId;
    bool hasPtz = false;
    std::uint32_t flags = 0;
};

} // namespace ONVIF
