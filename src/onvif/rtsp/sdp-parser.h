// Reads the session description (RFC 4566) that a device answers to DESCRIBE into an SDPSession. It reads only what
// the streaming client needs: v=, o=, s=, c=, m= and the control, rtpmap and fmtp attributes. The process has one
// parser, made by the device registry before any stream runs; it also holds the counter from which the UDP receivers
// take their client ports. Parse keeps no state, so any thread may call it; the counter is atomic.
#pragma once

#include "onvif/rtsp/sdp-session.h"
#include "zebbase/net/url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ONVIF {

class SDPParser {
public:
    // The addresses of this machine, loopback left out, against which an origin is found to be local.
    using LocalAddresses = std::function<std::vector<zebbase::IPAddress>()>;

    // More media sections than this make a description invalid.
    static constexpr std::size_t MaxSubsessions = 64;

    explicit SDPParser(LocalAddresses localAddresses);

    // The process's parser, which its owner installs and removes.
    static SDPParser* Get();
    // That parser, or while none is installed one of this module's own.
    static SDPParser& GetOrDefault();
    static void SetInstance(SDPParser* parser);

    // base is the answer's Content-Base, or the request URL without credentials. The result's valid tells success.
    SDPSession Parse(zebbase::URL base, const std::string& text) const;

    static std::uint32_t GetMediaSubType(std::string_view name);
    static std::uint32_t GetMediaType(std::string_view name);

    // Cut at every CR and LF; empty pieces are dropped.
    static std::vector<std::string_view> SplitLines(std::string_view text);
    // The address of a c= line; nullopt when it names something that is neither an address nor a host name, and the
    // invalid address when it does not match or names a host, which counts as no address.
    static std::optional<zebbase::IPAddress> ParseConnection(std::string_view line);
    // The control URL of an a=control line against the base, or empty.
    static std::string ResolveControl(std::string_view line, const zebbase::URL& base);

    // The client-port counter; the UDP receivers advance it by 2 a section.
    std::atomic<std::uint32_t> rtpPortCounter{0};

private:
    LocalAddresses m_localAddresses;
};

} // namespace ONVIF
