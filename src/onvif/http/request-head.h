// The head of the HTTP/1.1 POST that carries a device call's envelope: request line, keep-alive, Host, the Digest
// answer once a challenge is held, content type and length, user agent, and the empty line. Built under the
// transaction's lock, on the thread that writes it.
#pragma once

#include <cstdint>
#include <string>

#include "zebbase/text/char-stream.h"

namespace zebbase {
class IPAddress;
}

namespace ONVIF {

class HttpDigestAuth;

// The path goes through RequestTarget, as in the Digest uri. Host is the connected peer's address, an IPv6 one in
// brackets (RFC 7230 5.4). Writing the Authorization line advances the authenticator's nonce count.
zebbase::NarrowStream BuildRequestHead(const std::wstring& path, const zebbase::IPAddress& peer, HttpDigestAuth& auth,
                                       std::uint64_t bodySize);

} // namespace ONVIF
