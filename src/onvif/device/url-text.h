// URL texts as devices report them: parsed after trimming the blanks around them, and written to the log without the
// user and password that cameras put into stream URIs. Plain functions; any thread.
#pragma once

#include <string>

#include "zebbase/net/url.h"

namespace ONVIF {

// An absent or unparsable text gives the empty, invalid URL.
zebbase::URL ParseTrimmed(const char* text);

// For a text that doesn't parse: everything between "://" and the last '@' left out.
std::string WithoutCredentials(const std::string& text);
// For a URL: its text without user and password.
std::string WithoutCredentials(const zebbase::URL& url);

} // namespace ONVIF
