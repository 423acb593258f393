// HTTP Digest authentication (RFC 2617 section 3) with MD5: qop "auth" when the challenge offers it, else the RFC 2069
// form. It keeps the challenge's parameters, a later challenge overwriting only those it names, and counts the
// requests sent with the current nonce; a copy goes on with the same nonce and count. Each HTTP connection of a device
// embeds one, and the RTSP client makes one per 401. One owner at a time; no lock.
#pragma once

#include <cstdint>
#include <string>

#include "onvif/http/http-auth.h"

namespace ONVIF {

class HttpDigestAuth : public IHttpAuth {
public:
    HttpDigestAuth(std::wstring user, std::wstring password);
    HttpDigestAuth(const HttpDigestAuth&) = default;
    HttpDigestAuth& operator=(const HttpDigestAuth&) = default;

    void ParseChallenge(const std::string& challenge) override;
    std::string GetAuthorization(const std::wstring& path, const std::string& method,
                                 const std::string& cnonce) override;
    bool HasChallenge() const override { return !m_nonce.empty(); }

    // The header for the request path, which goes through RequestTarget as in the request line. An empty client
    // nonce draws a fresh one. Each call with a qop advances the nonce count.
    std::string BuildAuthorization(const std::wstring& uri, const std::string& method, std::string cnonce);

    static std::string ComputeResponse(const std::string& a1, const std::string& nonce, const std::string& a2,
                                       const std::string& nc, const std::string& cnonce, const std::string& qop);

    std::uint32_t GetNonceCount() const { return m_nonceCount; }

private:
    void Apply(const std::string& name, const std::string& value);

    std::wstring m_user;
    std::wstring m_password;
    std::string m_realm;
    std::string m_nonce;
    std::string m_opaque;
    std::string m_qop;
    std::string m_algorithm; // echoed only
    std::uint32_t m_nonceCount = 0;
};

} // namespace ONVIF
