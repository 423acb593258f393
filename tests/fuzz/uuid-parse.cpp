// UUID::Parse on any bytes: it reads only the text it is given, and what it accepts survives the way back; where each
// digit position holds a hexadecimal digit, the text comes back as it was, in lower case.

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
    const bool braces = text.size() == zebbase::UUID::BracedTextLength;
    const std::string formatted = uuid.ToString(braces ? zebbase::UUID::WithBraces : zebbase::UUID::Plain);
    if (zebbase::UUID::Parse(formatted) != uuid)
        std::abort();
    std::string lower;
    bool allDigits = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t position = braces ? i - 1 : i;
        const bool digitPosition =
            position < zebbase::UUID::TextLength && position != 8 && position != 13 && position != 18 && position != 23;
        allDigits = allDigits && (!digitPosition || std::isxdigit(c));
        lower += static_cast<char>(std::tolower(c));
    }
    if (allDigits && lower != formatted)
        std::abort();
    return 0;
}
