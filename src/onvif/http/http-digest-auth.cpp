#include "onvif/http/http-digest-auth.h"

#include <cstdio>

#include "onvif/http/credential-bytes.h"
#include "zebbase/base/random-engine.h"
#include "zebbase/net/header-fields.h"
#include "zebbase/text/md5.h"

namespace ONVIF {

namespace {

// RFC 2617 3.2.1: qop-options is a quoted list; "auth" is chosen when offered, else the first entry stands.
std::string ChooseQop(const std::string& list)
{
    std::string first;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry(zebbase::TrimBlanks(std::string_view(list).substr(start, end - start)));
        if (entry == "auth")
            return entry;
        if (start == 0)
            first = entry;
        start = end + 1;
    }
    return first;
}

std::string Hex(std::uint32_t value, const char* format)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// RFC 2616 2.2: a quoted-string escapes '"' and '\' with a backslash.
std::string QuotedPair(const std::string& text)
{
    std::string quoted;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

std::string Md5Hex(const std::string& text)
{
    zebbase::MD5 md5;
    md5.Update(text);
    return md5.GetHexDigest();
}

} // namespace

HttpDigestAuth::HttpDigestAuth(std::wstring user, std::wstring password)
    : m_user(std::move(user)), m_password(std::move(password))
{}

void HttpDigestAuth::ParseChallenge(const std::string& challenge)
{
    if (HoldsLineBreak(challenge))
        return;
    std::size_t position = 0;
    while (true) {
        const auto equals = challenge.find('=', position);
        if (equals == std::string::npos)
            return;
        const std::string name =
            zebbase::Lowered(zebbase::TrimBlanks(std::string_view(challenge).substr(position, equals - position)));
        std::string value;
        std::size_t next = std::string::npos;
        if (equals + 1 < challenge.size() && challenge[equals + 1] == '"') {
            const auto close = challenge.find('"', equals + 2);
            if (close == std::string::npos) {
                value = challenge.substr(equals + 2);
            } else {
                value = challenge.substr(equals + 2, close - equals - 2);
                if (close + 1 < challenge.size())
                    next = close + 1;
            }
        } else {
            const auto comma = challenge.find(',', equals + 1);
            value = challenge.substr(equals + 1, comma == std::string::npos ? std::string::npos : comma - equals - 1);
            next = comma;
        }
        if (next != std::string::npos)
            next = challenge.find_first_not_of(", ", next);
        Apply(name, value);
        if (next == std::string::npos)
            return;
        position = next;
    }
}

void HttpDigestAuth::Apply(const std::string& name, const std::string& value)
{
    if (name == "realm") {
        m_realm = value;
    } else if (name == "nonce") {
        if (value != m_nonce)
            m_nonceCount = 0;
        m_nonce = value;
    } else if (name == "opaque") {
        m_opaque = value;
    } else if (name == "algorithm") {
        m_algorithm = value;
    } else if (name == "qop") {
        m_qop = ChooseQop(value);
    }
}

std::string HttpDigestAuth::GetAuthorization(const std::wstring& path, const std::string& method,
                                             const std::string& cnonce)
{
    return BuildAuthorization(path, method, cnonce);
}

std::string HttpDigestAuth::BuildAuthorization(const std::wstring& uri, const std::string& method, std::string cnonce)
{
    const std::string user = CredentialBytes(m_user);
    const std::string target = RequestTarget(uri);
    const std::string a1 = user + ":" + m_realm + ":" + CredentialBytes(m_password);
    const std::string a2 = method + ":" + target;

    std::string nc;
    std::string response;
    if (m_qop.empty()) {
        response = ComputeResponse(a1, m_nonce, a2, "00000001", "", "");
    } else {
        if (cnonce.empty())
            cnonce = Hex(zebbase::SharedRandom::Uniform(0, UINT32_MAX), "%x");
        ++m_nonceCount;
        nc = Hex(m_nonceCount, "%08x");
        response = ComputeResponse(a1, m_nonce, a2, nc, cnonce, m_qop);
    }

    std::string line = "Authorization: Digest username=\"" + QuotedPair(user) + "\",realm=\"" + m_realm +
                       "\",nonce=\"" + m_nonce + "\",uri=\"" + target + "\"";
    if (!m_algorithm.empty())
        line += ",algorithm=\"" + m_algorithm + "\"";
    if (!m_qop.empty())
        line += ",qop=\"" + m_qop + "\",nc=" + nc + ",cnonce=\"" + cnonce + "\"";
    line += ",response=\"" + response + "\"";
    if (!m_opaque.empty())
        line += ",opaque=\"" + m_opaque + "\"";
    return line + "\r\n";
}

std::string HttpDigestAuth::ComputeResponse(const std::string& a1, const std::string& nonce, const std::string& a2,
                                            const std::string& nc, const std::string& cnonce, const std::string& qop)
{
    const std::string ha1 = Md5Hex(a1);
    const std::string ha2 = Md5Hex(a2);
    if (!cnonce.empty() && !qop.empty())
        return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

} // namespace ONVIF
