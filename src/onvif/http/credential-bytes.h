// The bytes that stand for a user name, a password or a request path wherever they are hashed or sent: Latin-1 for a
// text that fits it, which is what devices configured through a web page expect, else UTF-8. Any thread; no state.
#pragma once

#include <string>

namespace ONVIF {

std::string CredentialBytes(const std::wstring& text);

// The path as a request target: its bytes, with blanks and control characters percent-encoded, so that a device's
// path can't end the request line or add a header. The request line and the Digest uri both use it.
std::string RequestTarget(const std::wstring& path);

} // namespace ONVIF
