#include "zebbase/platform/thread.h"

#include <windows.h>

#include <pthread.h>

namespace zebbase::platform {

namespace {
// On MinGW a std::thread's native handle is a pthread_t, which winpthreads maps to the Windows handle.
HANDLE HandleOf(std::thread& thread)
{
    return pthread_gethandle(thread.native_handle());
}
} // namespace

uint32_t CurrentThreadId()
{
    return GetCurrentThreadId();
}

void SetCurrentThreadPriority(int32_t priority)
{
    SetThreadPriority(GetCurrentThread(), priority);
}

uint32_t SuspendThread(std::thread& thread)
{
    return ::SuspendThread(HandleOf(thread));
}

uint32_t ResumeThread(std::thread& thread)
{
    return ::ResumeThread(HandleOf(thread));
}

} // namespace zebbase::platform
