// The per-thread stacks of current heaps. A thread touches only its own stack and finds it without a lock; creating
// and erasing a stack follow a writer protocol under the manager's typed mutex, which waits out the readers that
// missed their stack and are looking again.
#pragma once

#include "zebbase/base/heap-stack-manager.h"
#include "zebmm/base/hash-map.h"
#include "zebmm/base/typed-mutex.h"

#include <array>
#include <atomic>

namespace zebmm {

struct HeapStack {
    static constexpr std::uint32_t kSize = 128;
    // Position 0 is never written: depth 0 means no heap.
    std::array<zebbase::IHeap*, kSize> heaps{};
    std::uint32_t depth = 0;
};

class HeapStackManager final : public zebbase::IHeapStackManager {
public:
    HeapStackManager();
    ~HeapStackManager() override;

    // Pushes beyond position 127 are counted but not stored; while the depth is 128 or more no heap is current.
    std::uint32_t PushHeap(zebbase::IHeap* heap) override;
    void PopHeap() override;
    zebbase::IHeap* GetCurrentHeap() override;

    // Whether the calling thread has a stack.
    bool HasStack();

private:
    std::int32_t Find(ThreadId thread);
    std::int32_t FindOrCreate(ThreadId thread);
    void Erase(ThreadId thread);
    void WaitForReaders();

    TypedMutex<ReadWriteLock> m_mutex;
    std::atomic<std::int32_t> m_readers{0};
    std::atomic<std::int32_t> m_writers{0};
    HashMap<ThreadId, HeapStack, ThreadIdHashFunction> m_stacks;
};

} // namespace zebmm
