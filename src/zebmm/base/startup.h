// The multimedia library's start-up: while someone holds it, the heap system, the thread hooks and the lock map are
// installed. The core object takes it on the thread that attaches the DLL and drops it on the one that detaches it.
#pragma once

#include "zebbase/base/singleton-traits.h"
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

} // namespace zebmm
