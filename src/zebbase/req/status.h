// The status of a request and the outcome that a composite request chooses before it finishes. Plain values, read and
// written by any thread through the atomics of the request that holds them.
#pragma once

#include <cstdint>

namespace zebbase {

enum class Status : uint32_t {
    Initialized = 0,
    Running = 1,
    Failed = 2,
    Succeeded = 3,
    Cancelled = 4,
    Cancelling = 5,
};

// The outcome chosen by a meta or enumerating request; the values are those of Status.
enum class FinalStatus : uint32_t {
    NotSet = 0,
    Failed = 2,
    Succeeded = 3,
    Cancelled = 4,
};

constexpr bool IsFinal(Status status)
{
    return status == Status::Failed || status == Status::Succeeded || status == Status::Cancelled;
}

constexpr bool IsInitialized(Status status)
{
    return status == Status::Initialized;
}

// Ends the process for NotSet or any value outside 2 to 4.
Status FinalStatusToStatus(FinalStatus status);

const char* ToString(Status status);

} // namespace zebbase
