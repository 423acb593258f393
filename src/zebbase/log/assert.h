// Assertions: a failed one is logged at level 3 through the log dispatcher and ends the process. Any thread asserts;
// the handler is one process-wide pointer.
#pragma once

#include <cstdint>

namespace zebbase {

using AssertionHandler = void (*)(const char* expression, const char* function, const char* file, uint32_t line);

// Calls the handler and returns true, so that it can follow the asserted condition after a logical or.
bool AssertionFailed(const char* expression, const char* function, const char* file, uint32_t line);

// Logs the failure, then aborts the process (exit code 3 on Windows).
[[noreturn]] void DefaultAssertionHandler(const char* expression, const char* function, const char* file,
                                          uint32_t line);

// Writes "Assertion <expression> failed! " as a record of level 3, when the dispatcher is installed.
void LogAssertionFailure(const char* expression, const char* function, const char* file, uint32_t line);

// Returns the previous handler. For tests, which observe failures without ending.
AssertionHandler SetAssertionHandler(AssertionHandler handler);

} // namespace zebbase

// The expression text is the condition as written.
#define ZEBBASE_ASSERT(condition)                                                                                      \
    ((void)((condition) || ::zebbase::AssertionFailed(#condition, __PRETTY_FUNCTION__, __FILE__, __LINE__)))

// For the places that must not be reached; the literal names the failure, and its quotes are part of the text.
#define ZEBBASE_FAIL(literal) ((void)::zebbase::AssertionFailed(#literal, __PRETTY_FUNCTION__, __FILE__, __LINE__))
