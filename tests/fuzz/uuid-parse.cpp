// UUID::Parse on any bytes: it reads only the text it is given, and what it accepts survives the way back.

#include "zebbase/base/uuid.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zebbase::UUID uuid = zebbase::UUID::Parse(text.data(), text.size());
    if (uuid.IsNil())
        return 0;
    const std::string plain = uuid.ToString(zebbase::UUID::Plain);
    const std::string braced = uuid.ToString(zebbase::UUID::WithBraces);
    if (zebbase::UUID::Parse(plain) != uuid || zebbase::UUID::Parse(braced) != uuid)
        std::abort();
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != plain && lower != braced && lower.find_first_not_of("{}-0123456789abcdef") == std::string::npos)
        std::abort();
    return 0;
}
