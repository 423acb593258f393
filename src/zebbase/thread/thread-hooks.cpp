/*
 * Keeps the holder and its two functions under one mutex, which starting, stopping, setting and
 * copying each take. A hook is called only after the mutex is released, so it may call back into
 * these functions, and a Stop meanwhile leaves the running copy intact. While no holder is
 * installed, a new hook is dropped and running one does nothing.
 */
#include "zebbase/thread/thread-hooks.h"

#include "zebbase/thread/mutex.h"

#include <mutex>

namespace zebbase {

namespace {
// Made on first use, so it exists even for a caller that runs during static initialisation.
Mutex& HooksMutex()
{
    static Mutex mutex;
    return mutex;
}
} // namespace

void ThreadHooks::Start()
{
    const std::scoped_lock lock(HooksMutex());
    AddInstanceRef();
}

void ThreadHooks::Stop()
{
    const std::scoped_lock lock(HooksMutex());
    ReleaseInstanceRef();
}

void ThreadHooks::Set(std::function<void()> ThreadHooks::*hook, std::function<void()> value)
{
    const std::scoped_lock lock(HooksMutex());
    if (IsInstalled())
        GetInstance()->*hook = std::move(value);
}

std::function<void()> ThreadHooks::Copy(std::function<void()> ThreadHooks::*hook)
{
    const std::scoped_lock lock(HooksMutex());
    if (!IsInstalled())
        return {};
    return GetInstance()->*hook;
}

void ThreadHooks::SetThreadStartHook(std::function<void()> hook)
{
    Set(&ThreadHooks::m_start, std::move(hook));
}

void ThreadHooks::SetThreadExitHook(std::function<void()> hook)
{
    Set(&ThreadHooks::m_exit, std::move(hook));
}

void ThreadHooks::RunThreadStartHook()
{
    if (const auto hook = Copy(&ThreadHooks::m_start))
        hook();
}

void ThreadHooks::RunThreadExitHook()
{
    if (const auto hook = Copy(&ThreadHooks::m_exit))
        hook();
}

} // namespace zebbase
