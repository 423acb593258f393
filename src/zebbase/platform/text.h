// Conversions between wide text and the system's ANSI code page. Any thread calls them; they hold no state.
#pragma once

#include <string>
#include <string_view>

namespace zebbase::platform {

// Characters without an ANSI form become the code page's default character. Both give an empty text when the system
// refuses the conversion.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

} // namespace zebbase::platform
