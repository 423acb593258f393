// The WS-Security UsernameToken of a device call, in the password-digest form of the OASIS Web Services Security
// UsernameToken Profile 1.0: user name, a random nonce, the creation time and Base64(SHA-1(nonce + created +
// password)). The plain password never enters the message. The object owns the texts and the records that a
// SOAP-ENV:Header points to while the envelope is written. Built and used on one thread.
#pragma once

#include <string>

#include "onvif/binding/generated/soap-header.h"
#include "zebbase/time/time.h"

namespace ONVIF {

inline constexpr char kPasswordDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr std::size_t kNonceSize = 20;

// SHA-1 over the nonce bytes, the creation time text and the password bytes, in that order: 20 raw bytes.
void ComputePasswordDigest(const std::string& created, const std::string& nonce, const std::string& password,
                           std::string& digest);

// 20 bytes, each uniform over 32 to 127, from the process's random engine.
std::string DrawNonce();

class UsernameToken {
public:
    // created is the token's creation time, normally the system clock's now (UTC, millisecond precision).
    UsernameToken(const std::wstring& user, const std::wstring& password, const std::string& nonce,
                  zebbase::Time created);
    UsernameToken(const std::wstring& user, const std::wstring& password);
    UsernameToken(const UsernameToken&) = delete;
    UsernameToken& operator=(const UsernameToken&) = delete;

    // The wsse:Security element, valid while this object lives.
    _wsse__Security* Security() { return &m_security; }

private:
    std::string m_user;
    std::string m_digest;
    std::string m_nonce;
    std::string m_created;
    _wsse__Password m_password{};
    _wsse__UsernameToken m_token{};
    _wsse__Security m_security{};
};

} // namespace ONVIF
