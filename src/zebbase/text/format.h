// Bounded printf-style formatting into a caller's buffer. Any thread calls it; it holds no state.
#pragma once

#include <cstddef>

namespace zebbase {

// The output is cut to size - 1 characters and always ends with a zero when size is above 0. Returns the number of
// characters written, or -1 when the output had to be cut or formatting failed.
int snprintf(char* buffer, size_t size, const char* format, ...);

} // namespace zebbase
