// The "ONVIF" error category: the client's own conditions, and the rule by which device faults and HTTP statuses
// count as them (an authentication fault is Disconnected, an unsupported argument or action is Skipped). Callers
// compare an error with make_error_condition. The instance is made on first use, from any thread, and never changes.
#pragma once

#include <system_error>

namespace ONVIF {

enum class Error : int {
    OK = 0,              // no error as a code; as a condition, what counts as Disconnected and HTTP 401
    Disconnected = 1,    // the device's transaction manager is disconnected, or the call was refused for it
    Skipped = 2,         // a request that the manager dropped, such as an overtaken continuous move
    TooManyMessages = 3, // a response stream held more than one message, or data of another connection
};

class ErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "ONVIF"; }
    std::string message(int value) const override;
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
};

const std::error_category& GetErrorCategory();

std::error_code make_error_code(int value);
std::error_code make_error_code(Error value);
std::error_condition make_error_condition(Error value);

} // namespace ONVIF
