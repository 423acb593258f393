// Undoes the percent-encoding of RFC 3986 section 2.1 in a URL's parts. Any thread calls it; it holds no state.
#pragma once

#include <string>
#include <string_view>

namespace zebbase {

// "%" and two hexadecimal digits become one byte; any other "%" stays as it is.
std::string UrlDecode(std::string_view text);

} // namespace zebbase
