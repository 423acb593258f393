// The process's map from each thread to the innermost typed mutex it holds, and the thread hooks that give the
// system's own threads a permanent entry. Each thread reads its own entry without a lock; inserts, erases and a
// second look after a miss run under the map's mutex. A thread's entry stays when it holds nothing any more, so that
// its next lock takes no lock of the map's: a hooked thread's goes when the thread ends, any other's is taken over
// by the next thread of that id, which the system gives out again.
#pragma once

#include "zebbase/base/singleton-traits.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebmm/base/hash-map.h"
#include "zebmm/base/typed-mutex.h"

namespace zebmm {

class ThreadLockMap : public zebbase::SingletonTraits<ThreadLockMap> {
public:
    // Makes mutex the calling thread's innermost one; false when the map has no room for the thread.
    bool Enter(TypedMutexBase* mutex);
    // Takes mutex out of the calling thread's chain wherever it stands, since locks need not be released in reverse.
    void Leave(TypedMutexBase* mutex);

    // The thread hooks: a hooked thread's chain ends at root.
    void AddThread(TypedMutexBase* root);
    void RemoveThread();

    // The calling thread's innermost mutex, or null when it has no entry.
    TypedMutexBase* Innermost() const;

private:
    std::int32_t Lookup(ThreadId thread, std::int32_t hint);
    // The thread's node: hint when it is the thread's, else found.
    std::int32_t Hinted(ThreadId thread, std::int32_t hint) const;

    HashMap<ThreadId, TypedMutexBase*, ThreadIdHashFunction> m_map;
    zebbase::RecursiveMutex m_mutex;
};

} // namespace zebmm
