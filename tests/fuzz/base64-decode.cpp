// Base64Decode on any bytes, and the round trip of what it gives.

#include "zebbase/text/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = Base64Decode(text);
    if (bytes.size() > size * 3 / 4 || Base64Decode(Base64Encode(bytes)) != bytes)
        std::abort();
    return 0;
}
