#include "onvif/http/http-error-category.h"

namespace zebbase {

std::string HttpErrorCategory::message(int value) const
{
    switch (value) {
    case 101:
        return "HTTP/Switching Protocols";
    case 200:
        return "HTTP/OK";
    case 400:
        return "HTTP/Bad Request";
    case 401:
        return "HTTP/Unauthorized";
    case 404:
        return "HTTP/Not Found";
    case 500:
        return "HTTP/Internal Server Error";
    case Unseparable:
        return "HTTP/Unknown Error";
    default:
        return "HTTP/" + std::to_string(value);
    }
}

const std::error_category& GetHttpErrorCategory()
{
    static const HttpErrorCategory category;
    return category;
}

} // namespace zebbase

namespace ONVIF {

zebbase::NarrowStream& WriteHttpStatus(zebbase::NarrowStream& stream, std::uint32_t status)
{
    stream << zebbase::GetHttpErrorCategory().message(static_cast<int>(status));
    return stream;
}

} // namespace ONVIF
