/*
 * Converts text in two passes, the first measuring the result and the second filling a string of
 * that size.
 */
#include "zebbase/platform/text.h"

#include <windows.h>

#include <climits>

namespace zebbase::platform {

std::string WideToAnsi(std::wstring_view text)
{
    // The system takes lengths as int, and a length of 0 is an error to it.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    // With an explicit length no terminator is needed or counted, and embedded zeros are converted
    // like other characters.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text.data(), length, result.data(), size, nullptr, nullptr) != size)
        return {};
    return result;
}

std::wstring AnsiToWide(std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring result(static_cast<size_t>(size), L'\0');
    // A different count from the measured one is treated as failure, not returned as partial text.
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, result.data(), size) != size)
        return {};
    return result;
}

} // namespace zebbase::platform
