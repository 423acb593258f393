// The operating system's view of threads: ids, priorities, suspension. Any thread calls them; they hold no state.
#pragma once

#include <cstdint>
#include <thread>

namespace zebbase::platform {

// The system's id of the calling thread, which is not std::thread::id.
uint32_t CurrentThreadId();

// A value of the system's priority scale; a value that the system refuses is ignored.
void SetCurrentThreadPriority(int32_t priority);

// The system's results: the previous suspend count, or 0xFFFFFFFF on failure.
uint32_t SuspendThread(std::thread& thread);
uint32_t ResumeThread(std::thread& thread);

} // namespace zebbase::platform
