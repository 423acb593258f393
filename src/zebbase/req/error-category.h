// The "zebbase" error category, in which the request framework and the sockets report their own failures. Its one
// instance lives for the whole process and may be used from any thread.
#pragma once

#include <string>
#include <system_error>

namespace zebbase {

enum class ErrorCode : int {
    Generic = 1,
    ClosedByPeer = 2,
    RequestFailed = 3,
};

class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "zebbase"; }
    std::string message(int code) const override;
};

const std::error_category& GetErrorCategory();

inline std::error_code MakeError(ErrorCode code)
{
    return {static_cast<int>(code), GetErrorCategory()};
}

} // namespace zebbase
