/*
 * Routes each request by size to one of two inner heaps and assembles the two named heaps. A free
 * needs no routing: the page prefix leads from the pointer to the page object that owns it.
 * Reports of frees pass on to the parent, where a debug heap's adapter counts them.
 */
#include "zebmm/base/global-heap-sized.h"

namespace zebmm {

GlobalHeapSized::GlobalHeapSized(IHeap* parent)
    : m_mutex(parent ? parent->GetMutex().GetLevel() : -200),
      m_parent(parent),
      m_large(parent, kSegmentSize, 0, false),
      m_small(&m_large)
{}

GlobalHeapSized::~GlobalHeapSized()
{
    ZEBBASE_ASSERT(Cleanup());
}

bool GlobalHeapSized::Cleanup()
{
    // The small heap gives its pages back to m_large, so it goes first; if it fails, m_large is
    // left alone.
    return m_small.Cleanup() && m_large.Cleanup();
}

void* GlobalHeapSized::Allocate(std::size_t size)
{
    return size <= SmallObjectsHeap::kLargestSize ? m_small.Allocate(size) : m_large.Allocate(size);
}

void GlobalHeapSized::Deallocate(void* pointer)
{
    IHeapPage::FindAttachedHeap(pointer)->Deallocate(pointer);
}

std::size_t GlobalHeapSized::Unreserve(void* pointer)
{
    return IHeapPage::FindAttachedHeap(pointer)->Unreserve(pointer);
}

void GlobalHeapSized::OnDeallocate(std::size_t size, void* pointer)
{
    if (m_parent)
        m_parent->OnDeallocate(size, pointer);
}

DebugHeap* CreateSegmentHeap()
{
    auto* heap = new DebugHeap(nullptr);
    heap->SetInnerHeap(
        new LargeObjectsHeap(heap->GetParentAdapter(), kSegmentHeapSegmentSize, GlobalHeapSized::kSegmentSize, true));
    return heap;
}

DebugHeap* CreateDefaultHeap(IHeap* parent)
{
    auto* heap = new DebugHeap(parent);
    heap->SetInnerHeap(new GlobalHeapSized(heap->GetParentAdapter()));
    return heap;
}

} // namespace zebmm
