// An HTTP authenticator (RFC 2617): learns the server's challenge from the text after the scheme word of a
// WWW-Authenticate header and makes the whole Authorization header line of a request. One owner uses it at a time;
// it has no lock.
#pragma once

#include <string>

namespace ONVIF {

class IHttpAuth {
public:
    virtual ~IHttpAuth() = default;
    // Records the challenge; never fails. A text holding CR, LF or NUL is ignored whole.
    virtual void ParseChallenge(const std::string& challenge) = 0;
    // "Authorization: ..." up to and including its CR LF, for a request to the path of its URL (Digest's uri).
    virtual std::string GetAuthorization(const std::wstring& path, const std::string& method,
                                         const std::string& cnonce) = 0;
    // Whether a usable challenge is held; callers send a header only then.
    virtual bool HasChallenge() const = 0;
};

// Whether a challenge text could smuggle a line into a request.
bool HoldsLineBreak(const std::string& text);

} // namespace ONVIF
