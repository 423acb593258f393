// The RTSP 1.0 requests of the streaming client (RFC 2326 10) and their exact text. The session fills one record per
// request on its stack, lets it take its Authorization line from the session's authenticator and writes it into a
// character stream for its connection. Plain values and functions; they run under the client lock.
#pragma once

#include "zebbase/net/url.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/time/time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ONVIF {

class IHttpAuth;

enum RTSPMessageType : std::uint32_t {
    rmtOptions = 0,
    rmtDescribe = 1,
    rmtSetup = 2,
    rmtPlay = 3,
    rmtPause = 4,
    rmtSetParameter = 5,
    rmtTeardown = 6,
};

enum RTSPTransportMode : std::uint32_t { rtmInterleaved = 0, rtmUnicast = 1, rtmMulticast = 2 };

struct RTSPRequestBase {
    zebbase::URL url;
    std::uint32_t cseq = 0;
    std::string authorization; // whole lines, each with its CR LF
};

struct RTSPSessionRequest : RTSPRequestBase {
    std::string sessionId; // empty: no Session line
};

struct RTSPOptions : RTSPRequestBase {
    static constexpr RTSPMessageType Type = rmtOptions;
};
struct RTSPDescribe : RTSPRequestBase {
    static constexpr RTSPMessageType Type = rmtDescribe;
};
struct RTSPSetup : RTSPSessionRequest {
    static constexpr RTSPMessageType Type = rmtSetup;
    std::uint32_t transportMode = rtmInterleaved;
    std::string transportProtocol; // "RTP/AVP" or "UDP"; not used when interleaved
    std::uint32_t firstPort = 0;   // channel or client port
    std::uint32_t secondPort = 0;
};
struct RTSPPlay : RTSPSessionRequest {
    static constexpr RTSPMessageType Type = rmtPlay;
    zebbase::Time rangeStart;
    zebbase::Time rangeEnd;
};
struct RTSPSetParameter : RTSPSessionRequest {
    static constexpr RTSPMessageType Type = rmtSetParameter;
    std::string body;
};
struct RTSPTeardown : RTSPSessionRequest {
    static constexpr RTSPMessageType Type = rmtTeardown;
};

// The method text of a message type; any other value is a programming error.
const char* RTSPMethodText(std::uint32_t type);

// Takes the authenticator's Authorization for the record's URL and method when it holds a challenge.
void FillAuthorization(RTSPRequestBase& request, std::uint32_t type, const std::shared_ptr<IHttpAuth>& auth);

// Each appends the whole message to the (empty) stream.
void Serialize(const RTSPOptions& request, zebbase::NarrowStream& stream);
void Serialize(const RTSPDescribe& request, zebbase::NarrowStream& stream);
void Serialize(const RTSPSetup& request, zebbase::NarrowStream& stream);
void Serialize(const RTSPPlay& request, zebbase::NarrowStream& stream);
void Serialize(const RTSPSetParameter& request, zebbase::NarrowStream& stream);
void Serialize(const RTSPTeardown& request, zebbase::NarrowStream& stream);

// The NPT text of a Range end (RFC 2326 3.6): "0" for the zero time, empty for anything else.
std::string NptText(const zebbase::Time& time);

} // namespace ONVIF
