// The multimedia library's start-up: while someone holds it, the heap system, the thread hooks and the lock map are
// installed. The core object takes it on the thread that attaches the DLL and drops it on the one that detaches it.
#pragma once

#include "zebbase/base/singleton-traits.h"
#include "zebmm/base/debug-heap.h"
#include "zebmm/base/typed-mutex.h"

namespace zebmm {

class Startup : public zebbase::SingletonTraits<Startup> {
public:
    Startup();
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // The thread hooks: a hooked thread's chain of held mutexes ends at the library's dummy mutex.
    void OnThreadStart();
    void OnThreadExit();

private:
    DummyMutex* m_dummy;
};

// The process's two named heaps: the segment heap, and the default heap over it, which serves operator new from now
// on. Takes a reference on the start-up first.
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
