/*
 * Sets up the process-wide services in order and takes them down again; its two hooks enter a
 * starting thread in the lock map with m_dummy as the root of its chain and remove it at exit.
 */
#include "zebmm/base/startup.h"

#include "zebbase/thread/thread-hooks.h"
#include "zebmm/base/heap-stack-manager.h"
#include "zebmm/base/thread-lock-map.h"

namespace zebmm {

Startup::Startup() : m_dummy(DummyMutex::Create())
{
    zebbase::IHeapStackManager::AddInstanceRef<HeapStackManager>();
    zebbase::ThreadHooks::Start();
    ThreadLockMap::AddInstanceRef();
    zebbase::ThreadHooks::SetThreadStartHook([this] { OnThreadStart(); });
    zebbase::ThreadHooks::SetThreadExitHook([this] { OnThreadExit(); });
}

Startup::~Startup()
{
    ThreadLockMap::ReleaseInstanceRef();
    zebbase::ThreadHooks::Stop();
    zebbase::IHeapStackManager::ReleaseInstanceRef();
    // Deleted last, because entries of the lock map may point to it until the map is gone.
    delete m_dummy;
}

void Startup::OnThreadStart()
{
    if (ThreadLockMap::IsInstalled())
        ThreadLockMap::GetInstance()->AddThread(m_dummy);
}

void Startup::OnThreadExit()
{
    if (ThreadLockMap::IsInstalled())
        ThreadLockMap::GetInstance()->RemoveThread();
}

} // namespace zebmm
