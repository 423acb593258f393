#include "onvif/soap/onvif-error-category.h"

#include "onvif/http/http-error-category.h"
#include "onvif/soap/soap-error-category.h"

namespace ONVIF {

namespace {

bool IsSoap(const std::error_code& code, std::initializer_list<int> values)
{
    if (code.category() != GetSoapErrorCategory())
        return false;
    for (const int value : values)
        if (code.value() == value)
            return true;
    return false;
}

} // namespace

std::string ErrorCategory::message(int value) const
{
    switch (static_cast<Error>(value)) {
    case Error::OK:
        return "ONVIF/OK";
    case Error::Disconnected:
        return "ONVIF/Disconnected";
    case Error::Skipped:
        return "ONVIF/Skipped";
    case Error::TooManyMessages:
        return "ONVIF/TooManyMessages";
    }
    return "ONVIF/Unknown Error";
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept
{
    switch (static_cast<Error>(condition)) {
    case Error::OK:
        return code == make_error_condition(Error::Disconnected) || code == zebbase::MakeHttpError(401);
    case Error::Disconnected:
        return IsSoap(code,
                      {SoapFault::NotAuthorized, SoapFault::OperationProhibited, SoapFault::FailedAuthentication});
    case Error::Skipped:
        return IsSoap(code, {SoapFault::InvalidArgVal, SoapFault::InvalidArgs});
    default:
        return false;
    }
}

const std::error_category& GetErrorCategory()
{
    static const ErrorCategory category;
    return category;
}

std::error_code make_error_code(int value)
{
    return {value, GetErrorCategory()};
}

std::error_code make_error_code(Error value)
{
    return {static_cast<int>(value), GetErrorCategory()};
}

std::error_condition make_error_condition(Error value)
{
    return {static_cast<int>(value), GetErrorCategory()};
}

} // namespace ONVIF
