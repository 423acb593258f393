// The ONVIF services of a device, which index its service addresses and name the HTTP connection a call waits for.
// Constants only; any thread.
#pragma once

#include <cstdint>

namespace ONVIF {

using ServiceType = std::uint32_t;

namespace Service {
inline constexpr ServiceType Analytics = 0;
inline constexpr ServiceType Device = 1;
inline constexpr ServiceType Event = 2;
inline constexpr ServiceType Imaging = 3;
inline constexpr ServiceType Media = 4;
inline constexpr ServiceType PTZ = 5;
inline constexpr ServiceType Receiver = 6;
inline constexpr ServiceType Recording = 7;
inline constexpr ServiceType Search = 8;
inline constexpr ServiceType Replay = 9;
inline constexpr ServiceType AnalyticsDevice = 10;
inline constexpr ServiceType Display = 11;
inline constexpr ServiceType DeviceIO = 12;
inline constexpr ServiceType Count = 13;
} // namespace Service

// "Device", "PTZ" and so on; null from Count up.
const char* ServiceName(ServiceType type);

} // namespace ONVIF
