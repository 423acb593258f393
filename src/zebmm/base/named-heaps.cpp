#include "zebmm/base/named-heaps.h"

#include "zebmm/base/global-heap-sized.h"
#include "zebmm/base/startup.h"

namespace zebmm {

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
