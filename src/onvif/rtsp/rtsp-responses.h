// The two RTSP answers that the streaming client reads in detail (RFC 2326 12): DESCRIBE, whose body is the session
// description, and SETUP, whose Session and Transport headers name the session, its time-out and the transport the
// server chose. Each record has a table of the headers it reads, each with a handler for the value. Plain functions
// and values; the RTSP session calls them under the client lock.
#pragma once

#include "onvif/rtsp/sdp-session.h"
#include "zebbase/net/url.h"
#include "zebbase/time/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ONVIF {

class SDPParser;

struct HeaderHandler {
    std::string name; // lower case, with its colon: "session:"
    std::function<bool(const std::string&)> handler;
    bool lowerCase = false; // the handler gets the value lower-cased
};

// Runs each handler on the value of the first header line of its name, blanks, tabs and CRs trimmed. Only the header
// lines are read: from the line after the first to the empty line. False when a handler refuses its value.
bool ParseRtspHeaders(const std::vector<HeaderHandler>& table, std::string_view message);

// Cuts a header value at the delimiter into pieces without their surrounding blanks, tabs and CRs; empty pieces are
// left out.
void SplitHeaderValue(std::string_view text, char delimiter, std::vector<std::string>& pieces);

struct SetupResponse {
    // Longer time-outs than this are not believed.
    static constexpr std::uint32_t MaxTimeoutSeconds = 86400;
    enum Delivery : std::uint32_t { Unicast = 0, Multicast = 1, Unnamed = 2 };
    using Pair = std::array<std::uint32_t, 2>;

    std::string sessionId;
    bool hasSession = false;
    zebbase::Time timeout = zebbase::Time::FromMilliseconds(60000);
    bool hasTimeout = false;
    std::uint32_t delivery = Unnamed;
    Pair interleavedChannels{0, 1};
    bool hasInterleaved = false;
    Pair serverPorts{0, 0};
    Pair clientPorts{0, 0};
    Pair ports{0, 0};
    std::uint32_t ssrc = 0;

    std::vector<HeaderHandler> Table();
    bool Parse(std::string_view message) { return ParseRtspHeaders(Table(), message); }
};

// "Session: <id>[;timeout=<seconds>]" (RFC 2326 12.37). False when the value holds no piece.
bool ParseSessionHeader(SetupResponse& response, std::string_view value);
// The value lower-cased (RFC 2326 12.39); parameters it doesn't know, or whose numbers don't fit, are ignored.
bool ParseTransportHeader(SetupResponse& response, std::string_view value);

struct DescribeResponse {
    zebbase::URL contentBase;
    bool hasContentBase = false;
    std::string contentType;
    SDPSession sdp;

    std::vector<HeaderHandler> Table();
};

// The whole answer as the message separator delivers it. True when its body is a valid session description, read
// against the Content-Base or else the stream URL without credentials.
bool ParseDescribeResponse(DescribeResponse& response, const zebbase::URL& streamUrl, std::string_view message,
                           const SDPParser& parser);

} // namespace ONVIF
