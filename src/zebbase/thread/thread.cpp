/*
 * Runs a derived class's body on a std::thread and lets the object be started again after each
 * join. Start blocks until the body, or the end of the procedure, sets the started event; stopping
 * raises the flag, wakes the body and joins. m_started belongs to the calling side, so a body that
 * returned by itself still counts as started until it is joined.
 */
#include "zebbase/thread/thread.h"

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/log/assert.h"
#include "zebbase/platform/thread.h"
#include "zebbase/thread/thread-hooks.h"

namespace zebbase {

int32_t ConvertThreadPriority(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Lowest:
        return -2;
    case ThreadPriority::BelowNormal:
        return -1;
    case ThreadPriority::Normal:
        return 0;
    case ThreadPriority::AboveNormal:
        return 1;
    case ThreadPriority::Highest:
        return 2;
    case ThreadPriority::Unchanged:
        return 0x7FFFFFFF;
    case ThreadPriority::TimeCritical:
        return 15;
    case ThreadPriority::Idle:
        return -15;
    }
    ZEBBASE_FAIL("Unknown thread priority");
    return 0;
}

Thread::~Thread()
{
    if (m_thread && m_thread->joinable())
        m_thread->join();
}

void Thread::Start()
{
    if (m_started)
        return;
    m_stopRequested.store(false);
    m_stopSignalled = false;
    // A previous run leaves the started event set.
    m_startedEvent.Reset();
    m_stopEvent.Reset();
    // Replacing a std::thread that is still joinable would terminate the process.
    if (m_thread && m_thread->joinable())
        m_thread->join();
    // Set before the thread exists, because a short body could otherwise clear it first and leave
    // it true for good.
    m_alive.store(true);
    try {
        m_thread = std::make_unique<std::thread>(&Thread::Procedure, this);
    } catch (...) {
        m_alive.store(false);
        throw;
    }
    m_startedEvent.Wait();
    m_started = true;
}

void Thread::Stop()
{
    RequestStop();
    Join();
}

void Thread::RequestStop()
{
    if (!m_started || m_stopSignalled)
        return;
    // The flag goes up before the wake-up, so that a woken body finds it set.
    m_stopRequested.store(true);
    m_stopSignalled = true;
    SignalStop();
}

void Thread::Join()
{
    if (!m_started)
        return;
    m_thread->join();
    m_started = false;
}

uint32_t Thread::Suspend()
{
    return m_thread && m_thread->joinable() ? platform::SuspendThread(*m_thread) : 0xFFFFFFFF;
}

uint32_t Thread::Resume()
{
    return m_thread && m_thread->joinable() ? platform::ResumeThread(*m_thread) : 0xFFFFFFFF;
}

bool Thread::IsStopRequested() const
{
    return m_stopRequested.load();
}

void Thread::SignalStop()
{
    m_stopEvent.Set();
}

void Thread::Procedure()
{
    platform::SetCurrentThreadPriority(ConvertThreadPriority(m_priority));
    ThreadHooks::RunThreadStartHook();
    {
        // The heap scope covers the body alone and ends before the exit hook runs.
        const DefaultHeapScope heap;
        Run();
    }
    ThreadHooks::RunThreadExitHook();
    // A body that returned without signalling must not keep Start waiting.
    m_startedEvent.Set();
    m_alive.store(false);
}

} // namespace zebbase
