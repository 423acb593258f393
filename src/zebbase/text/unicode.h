// Conversions between UTF-8 and UTF-16 text (wide strings hold UTF-16 units in both builds). Any thread calls them;
// they hold no state.
#pragma once

#include <string>

namespace zebbase {

// Text that is not valid UTF-8 gives an empty string.
std::wstring Utf8ToWide(const char* text);

// Throws std::range_error for text that has no UTF-8 form, such as a lone surrogate.
std::string WideToUtf8(const std::wstring& text);

} // namespace zebbase
