#include "onvif/soap/username-token.h"

#include <stdexcept>

#include "onvif/http/credential-bytes.h"
#include "onvif/soap/sha1.h"
#include "zebbase/base/random-engine.h"
#include "zebbase/text/base64.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

constexpr std::uint32_t kFirstNonceByte = 32;
constexpr std::uint32_t kLastNonceByte = 127;

// The user name as the XML text carries it: UTF-8.
std::string Utf8(const std::wstring& text)
{
    try {
        return zebbase::WideToUtf8(text);
    } catch (const std::range_error&) {
        return CredentialBytes(text);
    }
}

} // namespace

void ComputePasswordDigest(const std::string& created, const std::string& nonce, const std::string& password,
                           std::string& digest)
{
    Sha1 sha1;
    sha1.Update(nonce);
    sha1.Update(created);
    sha1.Update(password);
    const auto bytes = sha1.Finish();
    digest.assign(bytes.begin(), bytes.end());
}

std::string DrawNonce()
{
    return zebbase::SharedRandom::Use([](std::mt19937& engine) {
        std::uniform_int_distribution<std::uint32_t> byte(kFirstNonceByte, kLastNonceByte);
        std::string nonce(kNonceSize, '\0');
        for (char& c : nonce)
            c = static_cast<char>(byte(engine));
        return nonce;
    });
}

UsernameToken::UsernameToken(const std::wstring& user, const std::wstring& password)
    : UsernameToken(user, password, DrawNonce(), zebbase::Time::SystemNow())
{}

UsernameToken::UsernameToken(const std::wstring& user, const std::wstring& password, const std::string& nonce,
                             zebbase::Time created)
    : m_user(Utf8(user)), m_nonce(Base64Encode(nonce)), m_created(created.ToString(zebbase::Time::Iso8601))
{
    std::string digest;
    ComputePasswordDigest(m_created, nonce, CredentialBytes(password), digest);
    m_digest = Base64Encode(digest);

    m_password.Type = kPasswordDigestType;
    m_password.__item = m_digest.c_str();
    m_token.Username = m_user.c_str();
    m_token.Password = &m_password;
    m_token.Nonce = m_nonce.c_str();
    m_token.Created = m_created.c_str();
    m_security.UsernameToken = &m_token;
}

} // namespace ONVIF
