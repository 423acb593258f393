#include "zebbase/req/status.h"

#include "zebbase/log/assert.h"

namespace zebbase {

Status FinalStatusToStatus(FinalStatus status)
{
    switch (status) {
    case FinalStatus::Failed:
        return Status::Failed;
    case FinalStatus::Succeeded:
        return Status::Succeeded;
    case FinalStatus::Cancelled:
        return Status::Cancelled;
    case FinalStatus::NotSet:
        break;
    }
    ZEBBASE_FAIL("Invalid status conversion");
    return Status::Failed;
}

const char* ToString(Status status)
{
    switch (status) {
    case Status::Initialized:
        return "Initialized";
    case Status::Running:
        return "Running";
    case Status::Failed:
        return "Failed";
    case Status::Succeeded:
        return "Succeeded";
    case Status::Cancelled:
        return "Cancelled";
    case Status::Cancelling:
        return "Cancelling";
    }
    return "Unknown";
}

} // namespace zebbase
