#include "zebmm/base/startup.h"

#include "zebbase/thread/thread-hooks.h"
#include "zebmm/base/global-heap-sized.h"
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

NamedHeaps CreateNamedHeaps()
{
    Startup::AddInstanceRef();
    NamedHeaps heaps{};
    heaps.segment = CreateSegmentHeap();
    heaps.segment->SetName("onvif.heap.segment");
    heaps.standard = CreateDefaultHeap(heaps.segment);
    heaps.standard->SetName("onvif.heap.default");
    SetDefaultHeap(heaps.standard);
    return heaps;
}

bool ReleaseNamedHeaps(const NamedHeaps& heaps)
{
    if (heaps.standard->GetAllocationCount() != 0)
        return false;
    SetDefaultHeap(nullptr);
    heaps.standard->Destroy();
    heaps.segment->Destroy();
    Startup::ReleaseInstanceRef();
    return true;
}

} // namespace zebmm
