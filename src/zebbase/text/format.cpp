/*
 * Wraps the C library's vsnprintf so that cut output and failure both come back as -1.
 */
#include "zebbase/text/format.h"

#include <cstdarg>
#include <cstdio>

namespace zebbase {

int snprintf(char* buffer, size_t size, const char* format, ...)
{
    if (size == 0 || !buffer)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    buffer[size - 1] = '\0';
    if (length < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the whole output needed: with size 4, "abc" returns 3 and
    // "abcd" -1.
    return static_cast<size_t>(length) < size ? length : -1;
}

} // namespace zebbase
