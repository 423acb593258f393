// Base64 of RFC 4648 section 4, for HTTP Basic credentials, the WS-Security nonce and the parameter sets of SDP. Any
// thread calls these; they hold no state.
#pragma once

#include <string>

// With "=" padding and without line breaks.
std::string Base64Encode(const std::string& bytes);

// Skips every byte outside the alphabet, stops at the first "=", and decodes an unpadded tail of two or three
// characters. Bad input gives what could be read, possibly nothing.
std::string Base64Decode(const std::string& text);
