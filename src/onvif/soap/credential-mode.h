// The two words of authentication state that a device's calls share through its transaction manager. Constants only.
#pragma once

#include <cstdint>

namespace ONVIF {

// Which envelopes a device's calls build and send.
enum class CredentialMode : std::uint32_t {
    Initial = 0,
    WsSecurity = 1, // the device asked for a UsernameToken; calls build only that envelope
    HttpAuth = 2,   // an HTTP 401 carried a challenge
};

// Bits of the option word.
namespace Option {
inline constexpr std::uint32_t UnchallengedUnauthorized = 1; // a 401 came without any challenge
inline constexpr std::uint32_t ForeignDataAccepted = 2;      // set by the initialisation for one device family
} // namespace Option

} // namespace ONVIF
