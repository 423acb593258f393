// The values in which an RTSP session reports to its owner: its results, and each packet with its format and the
// latest sender-report timing. Plain values.
#pragma once

#include "onvif/rtsp/rtcp.h"
#include "onvif/rtsp/sdp-session.h"

#include <cstdint>

namespace ONVIF {

// What ended or started a session, with its kind.
enum RTSPResultType : std::uint32_t {
    rrPlaying = 0,
    rrConnection = 1,
    rrScheme = 2,
    rrParse = 3,
    rrNoMedia = 4,
    rrAuthentication = 5,
    rrProtocol = 6,
};
enum ResultType : std::uint32_t { rtOk = 1, rtTimeout = 2, rtFailed = 13 };

// One packet as the owner gets it; it and what it points to live only during the call.
struct RtpPacketCbArg {
    enum Result : std::uint32_t { Rtp = 0, TransportStream = 1, ReceiverFailed = 3 };

    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint32_t mediaType = mtNone;
    const SDPPayloadType* format = nullptr;
    const SenderReportTiming* timing = nullptr; // the latest sender report when not handed on yet
    std::uint32_t result = Rtp;
};

// The sender-report timing of one payload type.
struct PayloadTiming {
    std::uint8_t fresh = 0;
    SenderReportTiming timing;
};

} // namespace ONVIF
