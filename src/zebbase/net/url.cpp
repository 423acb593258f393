#include "zebbase/net/url.h"

#include "zebbase/net/url-normalise.h"
#include "zebbase/platform/text.h"

#include <array>
#include <utility>

namespace zebbase {
namespace {

constexpr auto npos = std::wstring::npos;
constexpr std::int32_t MaxPort = 65535;

bool IsSchemeCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'+' || c == L'-' || c == L'.';
}

std::optional<std::int32_t> ParsePort(std::wstring_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::int32_t port = 0;
    for (const auto c : digits) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        port = port * 10 + (c - L'0');
        if (port > MaxPort)
            return std::nullopt;
    }
    return port;
}

} // namespace

std::int32_t DefaultPort(std::wstring_view scheme)
{
    static constexpr std::array<std::pair<std::wstring_view, std::int32_t>, 10> ports{{
        {L"http", 80},
        {L"https", 443},
        {L"ftp", 21},
        {L"ssh", 22},
        {L"telnet", 23},
        {L"sftp", 115},
        {L"imap", 143},
        {L"tzq", 469},
        {L"tzqp", 1756},
        {L"rtsp", 554},
    }};
    for (const auto& [name, port] : ports) {
        if (name == scheme)
            return port;
    }
    return -1;
}

URL URL::Parse(const std::string& text)
{
    return Parse(text.data(), text.size());
}

URL URL::Parse(const char* text, std::size_t length)
{
    return ParseWide(platform::AnsiToWide(std::string_view(text, length)));
}

URL URL::ParseWide(const std::wstring& text)
{
    auto normalised = NormaliseUrl(text);
    if (!normalised)
        return {};
    URL url;
    url.m_text = std::move(*normalised);
    if (!url.ParseNormalised())
        return {};
    url.m_valid = true;
    return url;
}

// RFC 3986 3: scheme "://" [user [":" password] "@"] host [":" port] path, where the host may be an IPv6 address in
// brackets. The local-file forms have a drive or a server in place of the authority and keep it in the path.
bool URL::ParseNormalised()
{
    const std::wstring_view text = m_text;
    const auto s = text.find(L"://");
    if (s == npos || s == 0)
        return false;
    for (const auto c : text.substr(0, s)) {
        if (!IsSchemeCharacter(c))
            return false;
    }
    m_scheme = text.substr(0, s);
    const auto colonSlash = text.find(L":/", s + 1);
    if (colonSlash == s + 4 && (m_scheme.size() == 4 || m_scheme.size() == 11)) {
        if (m_scheme != L"file" && m_scheme != L"blockformat")
            return false;
        m_path = text.substr(s + 3);
        return true;
    }
    if (colonSlash != npos)
        return false;

    const auto authority = s + 3;
    const auto slash = std::min(text.find(L'/', authority), text.size());
    auto hostBegin = authority;
    // The host holds no '@', so the user information ends at the last one; the user ends at its first ':', and
    // the password may hold both.
    const auto at = text.substr(authority, slash - authority).rfind(L'@');
    if (at != npos) {
        const auto userInfo = text.substr(authority, at);
        const auto colon = userInfo.find(L':');
        m_user = userInfo.substr(0, colon);
        if (colon != npos)
            m_password = userInfo.substr(colon + 1);
        hostBegin = authority + at + 1;
    }
    if (m_user.empty() && !m_password.empty())
        return false;

    std::size_t hostEnd;
    std::wstring_view hostText;
    if (hostBegin < text.size() && text[hostBegin] == L'[') {
        const auto close = text.find(L']', hostBegin);
        if (close == npos || close > slash)
            return false;
        hostText = text.substr(hostBegin + 1, close - hostBegin - 1);
        hostEnd = close + 1;
        if (hostEnd < slash && text[hostEnd] != L':')
            return false;
    } else {
        hostEnd = std::min(text.find(L':', hostBegin), slash);
        hostText = text.substr(hostBegin, hostEnd - hostBegin);
    }
    m_host = Host(std::wstring(hostText));
    if (!m_host.IsValid())
        return false;

    if (hostEnd < slash) {
        const auto port = ParsePort(text.substr(hostEnd + 1, slash - hostEnd - 1));
        if (!port)
            return false;
        m_port = *port;
    } else {
        m_port = DefaultPort(m_scheme);
    }
    m_path = text.substr(slash);
    m_authority = authority;
    m_hostBegin = hostBegin;
    m_hostEnd = hostEnd;
    m_portEnd = slash;
    return true;
}

std::string URL::ToStringA() const
{
    return platform::WideToAnsi(m_text);
}

void URL::Replace(std::size_t begin, std::size_t& end, const std::wstring& with)
{
    m_text.replace(begin, end - begin, with);
    const auto newEnd = begin + with.size();
    // Every part from the old end on moves by as much as the replaced part grew; one that ends at begin stays.
    for (auto* position : {&m_hostBegin, &m_hostEnd, &m_portEnd}) {
        if (position != &end && *position >= end && *position > begin)
            *position = *position - end + newEnd;
    }
    end = newEnd;
}

void URL::SetUserInfo(const std::wstring& user, const std::wstring& password)
{
    if (!m_valid || !m_host.IsValid() || (user.empty() && !password.empty()))
        return;
    std::wstring userInfo = user;
    if (!password.empty())
        userInfo += L":" + password;
    if (!user.empty())
        userInfo += L"@";
    // Written only where the text reads back as these credentials and the same host, port and path.
    auto edited = *this;
    edited.Replace(edited.m_authority, edited.m_hostBegin, userInfo);
    const auto reread = ParseWide(edited.m_text);
    if (!reread.m_valid || reread.m_text != edited.m_text || reread.m_user != user || reread.m_password != password ||
        !(reread.m_host == m_host) || reread.m_port != m_port || reread.m_path != m_path)
        return;
    *this = reread;
}

void URL::SetHost(const Host& host)
{
    if (!m_valid || !m_host.IsValid() || !host.IsValid() || host == m_host)
        return;
    Replace(m_hostBegin, m_hostEnd, host.ToUrlString());
    m_host = host;
}

void URL::SetPort(std::int32_t port)
{
    if (!m_valid || !m_host.IsValid() || port == m_port || port < 0 || port > MaxPort)
        return;
    Replace(m_hostEnd, m_portEnd, L":" + std::to_wstring(port));
    m_port = port;
}

URL URL::WithoutCredentials() const
{
    URL url = *this;
    if (url.m_valid && url.m_host.IsValid())
        url.Replace(url.m_authority, url.m_hostBegin, {});
    url.m_user.clear();
    url.m_password.clear();
    return url;
}

void URL::Swap(URL& other) noexcept
{
    std::swap(*this, other);
}

} // namespace zebbase
