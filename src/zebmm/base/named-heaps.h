// The process's two named heaps, which the core object makes when the DLL is attached and releases when it is
// detached, on the thread that attaches or detaches it.
#pragma once

#include "zebmm/base/debug-heap.h"

namespace zebmm {

// The segment heap, and the default heap over it, which serves operator new once they are made. Making them takes a
// reference on the library's start-up first.
struct NamedHeaps {
    DebugHeap* segment;
    DebugHeap* standard;
};
NamedHeaps CreateNamedHeaps();

// Destroys both heaps and drops the start-up, but only when no block of the default heap is alive. Otherwise it
// leaves everything installed, out of reach of static destructors, so that blocks freed later still find their heap;
// the process is ending then. True when it released them.
bool ReleaseNamedHeaps(const NamedHeaps& heaps);

} // namespace zebmm
