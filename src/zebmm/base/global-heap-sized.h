// The general-purpose heap: small requests go to a small-object heap, the others to a large-object heap that also
// supplies the small heap's pages. Any thread calls it; both inner heaps run under the large-object heap's mutex.
// The factories build the process's two named heaps.
#pragma once

#include "zebmm/base/debug-heap.h"
#include "zebmm/base/large-objects-heap.h"
#include "zebmm/base/small-objects-heap.h"

namespace zebmm {

class GlobalHeapSized : public IHeap {
public:
    // 8 MiB less the large-object heap's own header: one span of the segment heap.
    static constexpr std::size_t kSegmentSize = 0x7fffa0;
    // The largest block that a segment holds, between its first header page and its termination page.
    static constexpr std::size_t kLargestBlock = kSegmentSize - 2 * IHeapPage::kPageSize;

    explicit GlobalHeapSized(IHeap* parent);
    ~GlobalHeapSized() override;

    bool Cleanup() override;
    void* Allocate(std::size_t size) override;
    // The page object that owns the pointer does the work.
    void Deallocate(void* pointer) override;
    void* Reserve(std::size_t size) override { return Allocate(size); }
    std::size_t Unreserve(void* pointer) override;
    void OnDeallocate(std::size_t size, void* pointer) override;
    void Protect() override { m_large.Protect(); }
    void Unprotect() override { m_large.Unprotect(); }
    TypedMutexBase& GetMutex() override { return m_mutex; }

private:
    DynamicTypedMutex<GlobalHeapSized> m_mutex;
    IHeap* m_parent;
    LargeObjectsHeap m_large;
    SmallObjectsHeap m_small;
};

// Segments of 8 MiB and a little more from the platform, each holding exactly one 8 MiB span.
constexpr std::size_t kSegmentHeapSegmentSize = 0x803fa0;

// A debug heap over a large-object heap that takes its segments from the platform.
DebugHeap* CreateSegmentHeap();
// A debug heap over a general-purpose heap that takes its 8 MiB spans from parent.
DebugHeap* CreateDefaultHeap(IHeap* parent);

} // namespace zebmm
