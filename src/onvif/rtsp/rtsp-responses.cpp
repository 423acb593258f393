#include "onvif/rtsp/rtsp-responses.h"

#include "onvif/rtsp/sdp-parser.h"
#include "zebbase/net/header-fields.h"

#include <charconv>
#include <optional>

namespace ONVIF {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Unlike zebbase::TrimBlanks it also drops CR: lines are cut only at CR LF, so a camera's stray CR before one stays in
// the line and must not reach a session identifier or a number.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && zebbase::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// A decimal number no greater than limit; nullopt for anything else, which counts as absent.
std::optional<std::uint32_t> Decimal(std::string_view digits, std::uint32_t limit)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > limit)
        return std::nullopt;
    return value;
}

// "<n>-<m>" or a single "<n>", which stands for n and n + 1.
std::optional<SetupResponse::Pair> NumberPair(std::string_view text, std::uint32_t limit)
{
    const auto dash = text.find('-');
    const auto first = Decimal(text.substr(0, dash), limit);
    if (!first)
        return std::nullopt;
    if (dash == std::string_view::npos)
        return *first < limit ? std::optional(SetupResponse::Pair{*first, *first + 1}) : std::nullopt;
    const auto second = Decimal(text.substr(dash + 1), limit);
    if (!second)
        return std::nullopt;
    return SetupResponse::Pair{*first, *second};
}

std::optional<std::uint32_t> Hexadecimal(std::string_view digits)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || digits.size() > 8 || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

constexpr std::uint32_t MaxChannel = 255;
constexpr std::uint32_t MaxPort = 65535;

void ParseTransportPiece(SetupResponse& response, std::string_view piece)
{
    const auto is = piece.find('=');
    const auto name = piece.substr(0, is);
    const auto value = is == std::string_view::npos ? std::string_view() : piece.substr(is + 1);
    const auto assign = [&](SetupResponse::Pair& target, std::uint32_t limit) {
        const auto pair = NumberPair(value, limit);
        if (pair)
            target = *pair;
        return pair.has_value();
    };
    if (piece == "multicast")
        response.delivery = SetupResponse::Multicast;
    else if (piece == "unicast")
        response.delivery = SetupResponse::Unicast;
    else if (name == "interleaved")
        response.hasInterleaved = assign(response.interleavedChannels, MaxChannel) || response.hasInterleaved;
    else if (name == "client_port")
        assign(response.clientPorts, MaxPort);
    else if (name == "server_port")
        assign(response.serverPorts, MaxPort);
    else if (name == "port")
        assign(response.ports, MaxPort);
    else if (name == "ssrc") {
        if (const auto ssrc = Hexadecimal(value))
            response.ssrc = *ssrc;
    }
}

} // namespace

bool ParseRtspHeaders(const std::vector<HeaderHandler>& table, std::string_view message)
{
    std::vector<std::string_view> lines;
    for (bool first = true; !message.empty(); first = false) {
        const auto end = message.find("\r\n");
        const auto line = message.substr(0, end);
        if (line.empty())
            break;
        if (!first)
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        message.remove_prefix(end + 2);
    }
    bool result = true;
    for (const auto& entry : table) {
        for (const auto line : lines) {
            if (!StartsWithNoCase(line, entry.name))
                continue;
            const auto value = Trimmed(line.substr(entry.name.size()));
            result = entry.handler(entry.lowerCase ? zebbase::Lowered(value) : std::string(value)) && result;
            break;
        }
    }
    return result;
}

void SplitHeaderValue(std::string_view text, char delimiter, std::vector<std::string>& pieces)
{
    while (true) {
        const auto end = text.find(delimiter);
        const auto piece = Trimmed(text.substr(0, end));
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

std::vector<HeaderHandler> SetupResponse::Table()
{
    return {
        {"session:", [this](const std::string& value) { return ParseSessionHeader(*this, value); }, false},
        {"transport:", [this](const std::string& value) { return ParseTransportHeader(*this, value); }, true},
    };
}

bool ParseSessionHeader(SetupResponse& response, std::string_view value)
{
    std::vector<std::string> pieces;
    SplitHeaderValue(value, ';', pieces);
    if (pieces.empty())
        return false;
    response.sessionId = pieces.front();
    response.hasSession = true;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const auto is = piece.find('=');
        if (is == std::string_view::npos || zebbase::Lowered(Trimmed(piece.substr(0, is))) != "timeout")
            continue;
        if (const auto seconds = Decimal(Trimmed(piece.substr(is + 1)), SetupResponse::MaxTimeoutSeconds)) {
            response.timeout = zebbase::Time::FromMilliseconds(std::int64_t{*seconds} * 1000);
            response.hasTimeout = true;
        }
    }
    return true;
}

bool ParseTransportHeader(SetupResponse& response, std::string_view value)
{
    std::vector<std::string> pieces;
    SplitHeaderValue(value, ';', pieces);
    for (const auto& piece : pieces)
        ParseTransportPiece(response, piece);
    return true;
}

std::vector<HeaderHandler> DescribeResponse::Table()
{
    return {
        {"content-base:",
         [this](const std::string& value) {
             contentBase = zebbase::URL::Parse(value);
             hasContentBase = contentBase.IsValid();
             return true;
         },
         false},
        {"content-type:",
         [this](const std::string& value) {
             contentType = value;
             return true;
         },
         true},
    };
}

bool ParseDescribeResponse(DescribeResponse& response, const zebbase::URL& streamUrl, std::string_view message,
                           const SDPParser& parser)
{
    const auto end = message.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return false;
    if (!ParseRtspHeaders(response.Table(), message.substr(0, end + 2)))
        return false;
    // RFC 2045 5.1: parameters such as a charset follow the media type after ";".
    const auto type = Trimmed(std::string_view(response.contentType).substr(0, response.contentType.find(';')));
    if (type != "application/sdp")
        return false;
    const auto base = response.hasContentBase ? response.contentBase : streamUrl.WithoutCredentials();
    response.sdp = parser.Parse(base, std::string(message.substr(end + 4)));
    return response.sdp.valid;
}

} // namespace ONVIF
