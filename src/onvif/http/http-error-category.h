// The "HTTP" error category: an HTTP or RTSP status code taken as the error value, for the answers that are not a
// success. Its one instance is made on first use, from any thread, and never changes.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "zebbase/text/char-stream.h"

namespace zebbase {

class HttpErrorCategory : public std::error_category {
public:
    // The value of a response stream that could not be cut into messages.
    static constexpr int Unseparable = 65535;

    const char* name() const noexcept override { return "HTTP"; }
    std::string message(int value) const override;
};

const std::error_category& GetHttpErrorCategory();

inline std::error_code MakeHttpError(std::uint32_t status)
{
    return {static_cast<int>(status), GetHttpErrorCategory()};
}

} // namespace zebbase

namespace ONVIF {

// Appends the "HTTP" message of the status ("HTTP/Unauthorized"), for log texts.
zebbase::NarrowStream& WriteHttpStatus(zebbase::NarrowStream& stream, std::uint32_t status);

} // namespace ONVIF
