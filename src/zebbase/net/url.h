// A URL as the system meets them: device and service addresses, stream URIs and announced transport addresses. It
// holds the normalised text and its parts, and edits them together. A value type; one thread at a time uses an object.
#pragma once

#include "zebbase/net/host.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zebbase {

class URL {
public:
    // Empty and not valid, with port -1.
    URL() = default;
    static URL MakeEmpty() { return {}; }

    // The text in the ANSI code page, normalised and parsed. A refused text gives an empty URL that is not valid; the
    // scheme's default port applies when the text names none.
    static URL Parse(const std::string& text);
    static URL Parse(const char* text, std::size_t length);
    // Wide text as it is, with no code page in between: a host's BSTR keeps every character of its password.
    static URL ParseWide(const std::wstring& text);

    bool IsValid() const { return m_valid; }
    std::wstring GetText() const { return m_text; }
    std::wstring GetScheme() const { return m_scheme; }
    std::wstring GetUser() const { return m_user; }
    std::wstring GetPassword() const { return m_password; }
    std::wstring GetPath() const { return m_path; } // from the first '/' after the host on, the query included
    Host GetHost() const { return m_host; }
    std::int32_t GetPort() const { return m_port; }
    std::string ToStringA() const;

    // The edits change a valid URL with a host, and leave the rest of its text as it is. The user information is
    // written as given, and only where the text then reads back as it: the user may hold neither ':' nor '/', the
    // password no '/', and neither a control character; a password needs a user.
    void SetUserInfo(const std::wstring& user, const std::wstring& password);
    void SetHost(const Host& host);
    void SetPort(std::int32_t port);
    URL WithoutCredentials() const;

    void Swap(URL& other) noexcept;

    // By validity and the whole text, case-sensitively.
    bool operator==(const URL& other) const { return m_valid == other.m_valid && m_text == other.m_text; }
    bool operator!=(const URL& other) const { return m_text != other.m_text; }

private:
    bool ParseNormalised();
    // Replaces the text from begin to the part position end, and moves end and the parts behind it.
    void Replace(std::size_t begin, std::size_t& end, const std::wstring& with);

    std::wstring m_scheme;
    std::wstring m_user;
    std::wstring m_password;
    std::wstring m_path;
    std::wstring m_text;
    std::int32_t m_port = -1;
    Host m_host;
    bool m_valid = false;

    // Where the parse found the parts of the authority, "user:password@host:port", in the text. The user information
    // runs from m_authority to m_hostBegin, the host to m_hostEnd and the port to m_portEnd; all 0 without a host.
    std::size_t m_authority = 0;
    std::size_t m_hostBegin = 0;
    std::size_t m_hostEnd = 0;
    std::size_t m_portEnd = 0;
};

// The port of a scheme when a URL names none, or -1.
std::int32_t DefaultPort(std::wstring_view scheme);

} // namespace zebbase
