#include "onvif/http/basic-auth.h"

#include "onvif/http/credential-bytes.h"
#include "zebbase/text/base64.h"

namespace ONVIF {

bool HoldsLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

BasicAuth::BasicAuth(std::wstring user, std::wstring password)
    : m_user(std::move(user)), m_password(std::move(password))
{}

void BasicAuth::ParseChallenge(const std::string& challenge)
{
    if (HoldsLineBreak(challenge))
        return;
    m_realm.clear();
    static constexpr std::string_view kRealm = "realm=\"";
    const auto start = challenge.find(kRealm);
    if (start == std::string::npos)
        return;
    const auto valueStart = start + kRealm.size();
    const auto end = challenge.find('"', valueStart);
    if (end != std::string::npos)
        m_realm = challenge.substr(valueStart, end - valueStart);
}

std::string BasicAuth::GetAuthorization(const std::wstring&, const std::string&, const std::string&)
{
    return "Authorization: Basic " + Base64Encode(CredentialBytes(m_user) + ":" + CredentialBytes(m_password)) + "\r\n";
}

} // namespace ONVIF
