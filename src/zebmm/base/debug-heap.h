// The outer layer of a named heap: it counts what passes through its inner heap, and stands between that heap and its
// own parent so that reservations and frees are counted too. Any thread calls it; counting takes no lock, and the
// inner heap serialises the allocations themselves.
#pragma once

#include "zebmm/base/heap.h"
#include "zebmm/base/statistics.h"

#include <array>
#include <string>

namespace zebmm {

class StatisticsRegistry;

class DebugHeap : public IHeap {
public:
    // The inner heap's parent: it counts the inner heap's reservations and every free of a block made through it.
    class ParentHeapHelper : public IHeap {
    public:
        explicit ParentHeapHelper(DebugHeap& owner) : m_owner(owner) {}

        void* Reserve(std::size_t size) override;
        std::size_t Unreserve(void* pointer) override;
        void OnDeallocate(std::size_t size, void* pointer) override;
        TypedMutexBase& GetMutex() override { return m_owner.m_mutex; }
        bool Cleanup() override;
        void* Allocate(std::size_t size) override;
        void Deallocate(void* pointer) override;

    private:
        DebugHeap& m_owner;
    };

    explicit DebugHeap(IHeap* parent);
    ~DebugHeap() override;

    // Set once by the factory; the inner heap is built with GetParentAdapter as its parent.
    void SetInnerHeap(IHeap* inner) { m_inner = inner; }
    IHeap* GetParentAdapter() { return &m_helper; }
    // The statistics become visible in the registry, and leave it with the heap.
    void BindRegistry(HeapBoundPtr<StatisticsRegistry> registry);

    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetName() const { return m_name; }

    bool Cleanup() override { return m_inner->Cleanup(); }
    void* Allocate(std::size_t size) override;
    void Deallocate(void* pointer) override;
    void* Reserve(std::size_t size) override;
    std::size_t Unreserve(void* pointer) override;
    void OnDeallocate(std::size_t, void*) override {}
    std::uint32_t GetAllocatedMemory() const override;
    std::uint32_t GetReservedMemory() const override;
    std::uint64_t GetMaxAllocationSize() const override { return m_inner->GetMaxAllocationSize(); }
    std::uint32_t GetAllocationCount() const override;
    void Protect() override { m_inner->Protect(); }
    void Unprotect() override { m_inner->Unprotect(); }
    std::uint64_t GetCommitedMemory() const override;
    TypedMutexBase& GetMutex() override { return m_mutex; }

    // A block of this size or more counts as a large object instead of in the histogram.
    static constexpr std::size_t kLargeObjectSize = 1024;

    const CounterStatistic& Allocations() const { return m_allocations; }
    const CounterStatistic& AllocatedMemory() const { return m_allocated; }
    const CounterStatistic& ChildReservations() const { return m_childReservations; }
    const CounterStatistic& ChildReservedMemory() const { return m_childReserved; }
    const CounterStatistic& ParentReservedMemory() const { return m_parentReserved; }
    const CounterStatistic& LargeObjects() const { return m_largeObjects; }
    const HistogramStatistic<1024>& Objects() const { return m_objects; }

private:
    void CountFree(std::size_t size);
    std::array<StreamableStatistic*, 7> Statistics();

    std::string m_name;
    HeapBoundPtr<StatisticsRegistry> m_registry;
    CounterStatistic m_allocations{"Number of allocations"};
    CounterStatistic m_allocated{"Allocated memory"};
    CounterStatistic m_childReservations{"Number of memory reservations by child heaps"};
    CounterStatistic m_childReserved{"Reserved memory by child heaps"};
    CounterStatistic m_parentReserved{"Reserved memory at parent heap"};
    CounterStatistic m_largeObjects{"Number of large allocated objects"};
    HistogramStatistic<1024> m_objects{"Number of allocated objects"};
    ParentHeapHelper m_helper{*this};
    DynamicTypedMutex<DebugHeap> m_mutex;
    IHeap* m_parent;
    IHeap* m_inner = nullptr;
    std::atomic<std::int32_t> m_peak{0};
};

} // namespace zebmm
