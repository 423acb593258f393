// Native stand-ins of the thread functions. Linux threads can't be suspended from outside, so those calls fail.

#include "zebbase/platform/thread.h"

#include <unistd.h>

namespace zebbase::platform {

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

void SetCurrentThreadPriority(int32_t) {}

uint32_t SuspendThread(std::thread&)
{
    return 0xFFFFFFFF;
}

uint32_t ResumeThread(std::thread&)
{
    return 0xFFFFFFFF;
}

} // namespace zebbase::platform
