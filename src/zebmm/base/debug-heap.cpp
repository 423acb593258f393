/*
 * Counts the traffic of an inner heap and of the source its segments come from. Allocate and
 * Reserve forward to the inner heap and count what succeeds. The inner heap draws its segments
 * through ParentHeapHelper, which takes them from the parent heap or, without one, from the
 * platform. Frees do not come in through Deallocate: the inner heap reports them to the helper's
 * OnDeallocate, and CountFree takes them off again. SetInnerHeap must come before any of these
 * calls.
 */
#include "zebmm/base/debug-heap.h"

#include "zebmm/base/platform-block.h"
#include "zebmm/base/statistics-registry.h"

namespace zebmm {

DebugHeap::DebugHeap(IHeap* parent) : m_mutex(parent ? parent->GetMutex().GetLevel() + 1 : -200), m_parent(parent) {}

DebugHeap::~DebugHeap()
{
    // The registry was given pointers to members of this object, so they are withdrawn first.
    // Destroying the inner heap can still return segments through m_helper and change
    // m_parentReserved, so it runs while the members exist.
    if (m_registry)
        for (const auto* statistic : Statistics())
            m_registry->Unregister(statistic);
    if (m_inner)
        m_inner->Destroy();
}

std::array<StreamableStatistic*, 7> DebugHeap::Statistics()
{
    return {&m_allocations,  &m_allocated, &m_childReservations, &m_childReserved, &m_parentReserved,
            &m_largeObjects, &m_objects};
}

void DebugHeap::BindRegistry(HeapBoundPtr<StatisticsRegistry> registry)
{
    // The name is copied into each key here, so SetName has to run earlier.
    m_registry = registry;
    for (auto* statistic : Statistics())
        m_registry->Register(m_name + ": " + statistic->GetName(), statistic);
}

void* DebugHeap::Allocate(std::size_t size)
{
    void* block = m_inner->Allocate(size);
    if (!block)
        return nullptr;
    m_allocations.Add(1);
    m_allocated.Add(static_cast<std::int32_t>(size));
    // CountFree must split at the same size: 1023 bytes go into the histogram, 1024 count as a
    // large object.
    if (size >= kLargeObjectSize)
        m_largeObjects.Add(1);
    else
        m_objects.Add(size, 1);
    const auto allocated = m_allocated.Get();
    auto peak = m_peak.load();
    // Snapshot runs only in the thread that moves the peak; if another thread changes m_peak after
    // the load, the exchange fails and this one takes none.
    if (allocated > peak && m_peak.compare_exchange_strong(peak, allocated))
        m_objects.Snapshot();
    return block;
}

void DebugHeap::Deallocate(void*)
{
    ZEBBASE_FAIL("Not implemented!");
}

void* DebugHeap::Reserve(std::size_t size)
{
    void* block = m_inner->Reserve(size);
    if (!block)
        return nullptr;
    m_childReservations.Add(1);
    m_childReserved.Add(static_cast<std::int32_t>(size));
    return block;
}

std::size_t DebugHeap::Unreserve(void* pointer)
{
    const auto size = m_inner->Unreserve(pointer);
    m_childReservations.Add(-1);
    m_childReserved.Add(-static_cast<std::int32_t>(size));
    return size;
}

void DebugHeap::CountFree(std::size_t size)
{
    m_allocations.Add(-1);
    m_allocated.Add(-static_cast<std::int32_t>(size));
    if (size >= kLargeObjectSize)
        m_largeObjects.Add(-1);
    else
        m_objects.Add(size, -1);
}

std::uint32_t DebugHeap::GetAllocatedMemory() const
{
    return static_cast<std::uint32_t>(m_allocated.Get());
}

std::uint32_t DebugHeap::GetReservedMemory() const
{
    return static_cast<std::uint32_t>(m_childReserved.Get());
}

std::uint32_t DebugHeap::GetAllocationCount() const
{
    return static_cast<std::uint32_t>(m_allocations.Get());
}

std::uint64_t DebugHeap::GetCommitedMemory() const
{
    return static_cast<std::uint64_t>(m_parentReserved.Get());
}

void* DebugHeap::ParentHeapHelper::Reserve(std::size_t size)
{
    void* block = m_owner.m_parent ? m_owner.m_parent->Reserve(size) : PlatformAllocate(size);
    if (block)
        m_owner.m_parentReserved.Add(static_cast<std::int32_t>(size));
    return block;
}

std::size_t DebugHeap::ParentHeapHelper::Unreserve(void* pointer)
{
    const auto size = m_owner.m_parent ? m_owner.m_parent->Unreserve(pointer) : PlatformFree(pointer);
    m_owner.m_parentReserved.Add(-static_cast<std::int32_t>(size));
    return size;
}

void DebugHeap::ParentHeapHelper::OnDeallocate(std::size_t size, void*)
{
    m_owner.CountFree(size);
}

bool DebugHeap::ParentHeapHelper::Cleanup()
{
    ZEBBASE_FAIL("Do not call!");
    return false;
}

void* DebugHeap::ParentHeapHelper::Allocate(std::size_t)
{
    ZEBBASE_FAIL("Do not call!");
    return nullptr;
}

void DebugHeap::ParentHeapHelper::Deallocate(void*)
{
    ZEBBASE_FAIL("Do not call!");
}

} // namespace zebmm
