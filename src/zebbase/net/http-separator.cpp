#include "zebbase/net/http-separator.h"

#include "zebbase/net/header-fields.h"

#include <algorithm>
#include <utility>

namespace zebbase {
namespace {

using HttpInfo = HttpSeparator::HttpInfo;

// The value of the parameter name in a lower-cased challenge's list of auth-params (RFC 7235 2.1), unquoted.
std::optional<std::string_view> AuthParam(std::string_view params, std::string_view name)
{
    bool quoted = false;
    for (std::size_t start = 0, i = 0; i <= params.size(); ++i) {
        if (i < params.size() && params[i] == '"')
            quoted = !quoted;
        if (i < params.size() && (quoted || params[i] != ','))
            continue;
        const auto param = TrimBlanks(params.substr(start, i - start));
        start = i + 1;
        const auto equals = param.find('=');
        if (equals == std::string_view::npos || TrimBlanks(param.substr(0, equals)) != name)
            continue;
        auto value = TrimBlanks(param.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

struct Challenge {
    std::uint32_t scheme;
    std::string_view params;      // as received
    std::string_view lowerParams; // the same lower-cased
};

// The scheme word of a WWW-Authenticate value (RFC 7235 4.1), the rest being its parameters.
Challenge ReadChallenge(std::string_view lowered, std::string_view value)
{
    const auto end = std::min(value.size(), lowered.find_first_of(" \t"));
    const auto scheme = lowered.substr(0, end);
    const auto params = TrimBlanks(value.substr(end));
    const auto lowerParams = TrimBlanks(lowered.substr(end));
    if (scheme == "basic" && end < value.size())
        return {HttpInfo::Basic, params, lowerParams};
    if (scheme == "digest" && end < value.size())
        return {HttpInfo::Digest, params, lowerParams};
    return {HttpInfo::OtherScheme, {}, {}};
}

// Digest as RFC 2617 has it, which is what we answer.
bool IsMd5Digest(const Challenge& challenge)
{
    if (challenge.scheme != HttpInfo::Digest)
        return false;
    const auto algorithm = AuthParam(challenge.lowerParams, "algorithm");
    return !algorithm || *algorithm == "md5";
}

} // namespace

std::list<HttpInfo> HttpSeparator::TakeMessages()
{
    return std::exchange(m_messages, {});
}

void HttpSeparator::ParseHeader(const std::string& lowered, const std::string& header)
{
    if (lowered.size() < 9 || !ParseStartLine(lowered, header))
        return;
    ParseFields(lowered, header);
}

// RFC 7230 3.1: a status line, or the request line of a POST or GET.
bool HttpSeparator::ParseStartLine(std::string_view lowered, std::string_view header)
{
    if (lowered.starts_with("http/1.0 ") || lowered.starts_with("http/1.1 ")) {
        m_current.messageType = HttpInfo::Response;
        m_current.statusCode = LeadingNumber(lowered.substr(9));
        m_current.version = lowered[7] == '0' ? HttpInfo::Http10 : HttpInfo::Http11;
        m_current.keepAlive = m_current.version == HttpInfo::Http11;
        return true;
    }
    if (!lowered.starts_with("post ") && !lowered.starts_with("get "))
        return false;
    const bool http10 = lowered.find("http/1.0") != std::string_view::npos;
    if (!http10 && lowered.find("http/1.1") == std::string_view::npos)
        return false;
    m_current.messageType = HttpInfo::Request;
    m_current.version = http10 ? HttpInfo::Http10 : HttpInfo::Http11;
    const auto line = LineAt(header, 0).text;
    const auto target = line.substr(line.find(' ') + 1);
    const auto pathEnd = std::min(target.find_first_of("? "), target.size());
    m_current.path = target.substr(0, pathEnd);
    if (pathEnd < target.size() && target[pathEnd] == '?') {
        const auto query = target.substr(pathEnd + 1);
        m_current.query = query.substr(0, query.find(' '));
    }
    return true;
}

void HttpSeparator::ParseFields(std::string_view lowered, std::string_view header)
{
    std::optional<Challenge> chosen;
    std::optional<Challenge> last;
    ForEachField(lowered, [&](std::string_view name, std::string_view lowerValue) {
        // Both texts differ only in case, so the value stands at the same offset in each.
        const auto value = header.substr(lowerValue.data() - lowered.data(), lowerValue.size());
        m_current.headers[std::string(name)] = value;
        if (name != "www-authenticate")
            return;
        last = ReadChallenge(lowerValue, value);
        if (!chosen && IsMd5Digest(*last))
            chosen = last;
    });

    if (const auto connection = m_current.headers.find("connection"); connection != m_current.headers.end())
        m_current.keepAlive = Lowered(connection->second) == "keep-alive";
    if (!chosen)
        chosen = last;
    m_current.authScheme = chosen ? chosen->scheme : HttpInfo::NoChallenge;
    if (chosen)
        m_current.challenge = chosen->params;
}

void HttpSeparator::OnMessage()
{
    m_current.body = std::move(m_message);
    m_messages.push_back(std::exchange(m_current, {}));
}

} // namespace zebbase
