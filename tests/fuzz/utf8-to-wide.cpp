// Utf8ToWide on any bytes: valid text survives the way back unchanged.

#include "zebbase/text/unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = zebbase::Utf8ToWide(text.c_str());
    if (!wide.empty() && zebbase::WideToUtf8(wide) != text.substr(0, text.find('\0')))
        std::abort();
    return 0;
}
