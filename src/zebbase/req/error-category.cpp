#include "zebbase/req/error-category.h"

namespace zebbase {

std::string ErrorCategory::message(int code) const
{
    switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::Generic:
        return "zebbase/Generic";
    case ErrorCode::ClosedByPeer:
        return "zebbase/ClosedByPeer";
    case ErrorCode::RequestFailed:
        return "zebbase/RequestFailed";
    }
    return "zebbase/" + std::to_string(code);
}

const std::error_category& GetErrorCategory()
{
    static const ErrorCategory category;
    return category;
}

} // namespace zebbase
