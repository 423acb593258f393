// HTTP Basic authentication (RFC 2617 section 2) for RTSP requests: a header only once a challenge named a realm. One
// owner at a time; no lock.
#pragma once

#include <string>

#include "onvif/http/http-auth.h"

namespace ONVIF {

class BasicAuth : public IHttpAuth {
public:
    BasicAuth(std::wstring user, std::wstring password);

    void ParseChallenge(const std::string& challenge) override;
    std::string GetAuthorization(const std::wstring& path, const std::string& method,
                                 const std::string& cnonce) override;
    bool HasChallenge() const override { return !m_realm.empty(); }

private:
    std::wstring m_user;
    std::wstring m_password;
    std::string m_realm;
};

} // namespace ONVIF
