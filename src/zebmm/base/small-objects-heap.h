// Serves small requests from 4 KB pages of fixed-size slots, one ring of pages per size class, taking each page from
// a large-object heap. Any thread calls it; the heap, its pages and the large-object heap beneath all run under that
// heap's one recursive mutex.
#pragma once

#include "zebmm/base/heap.h"
#include "zebmm/base/ring.h"

#include <array>
#include <bitset>

namespace zebmm {

class SmallObjectsHeap;

// The page object at the start of one page reservation; its slots follow it, each starting at a multiple of 16.
class FixSizeHeapPage : public IHeapPage {
public:
    bool Cleanup() override;
    void* Allocate(std::size_t size) override;
    void Deallocate(void* pointer) override;
    void* Reserve(std::size_t size) override { return Allocate(size); }
    std::size_t Unreserve(void* pointer) override;
    void OnDeallocate(std::size_t size, void* pointer) override;
    TypedMutexBase& GetMutex() override;

    std::size_t GetSlotSize() const { return m_slotSize; }
    std::uint32_t GetCapacity() const { return m_capacity; }

protected:
    FixSizeHeapPage(SmallObjectsHeap* owner, std::size_t slotSize, std::uint8_t classIndex);
    ~FixSizeHeapPage() override;
    // Registers the page and threads the slots, which start behind the derived object of headerSize bytes.
    void Format(std::size_t headerSize, std::size_t maxSlots);

    // A slot's size record: flags for sizes that leave no room in the slot, else the size in its last two bytes.
    virtual void SetFlags(std::size_t slot, bool large, bool oneShort) = 0;
    virtual bool IsLarge(std::size_t slot) const = 0;
    virtual bool IsOneShort(std::size_t slot) const = 0;

private:
    friend class SmallObjectsHeap;

    // Take a free slot, or put one back, with the heap's mutex already held by the caller.
    void* TakeSlot(std::size_t size);
    std::size_t ReturnSlot(void* pointer);
    std::size_t SlotIndex(const void* slot) const;
    std::size_t RecordedSize(const void* slot) const;
    SmallObjectsHeap& Owner() const;

    FixSizeHeapPage* m_nextPage = nullptr;
    FixSizeHeapPage* m_prevPage = nullptr;
    std::uint32_t m_free = 0;
    std::uint32_t m_capacity = 0;
    bool m_shutdown = false;
    std::uint8_t m_class;
    void* m_freeHead = nullptr;
    std::uint8_t* m_firstSlot = nullptr;
    std::size_t m_slotSize;
};

template <std::size_t N>
class HeapPage final : public FixSizeHeapPage {
public:
    HeapPage(SmallObjectsHeap* owner, std::uint8_t classIndex) : FixSizeHeapPage(owner, N, classIndex)
    {
        Format(sizeof(HeapPage), kBits);
    }
    std::size_t GetHeaderSize() const override { return sizeof(HeapPage); }

private:
    static constexpr std::size_t kBits = IHeapPage::kPageSize / N;

    // bitset's checked access throws std::out_of_range for an index that no slot of this page has.
    void SetFlags(std::size_t slot, bool large, bool oneShort) override
    {
        m_large.set(slot, large);
        m_oneShort.set(slot, oneShort);
    }
    bool IsLarge(std::size_t slot) const override { return m_large.test(slot); }
    bool IsOneShort(std::size_t slot) const override { return m_oneShort.test(slot); }

    std::bitset<kBits> m_large;
    std::bitset<kBits> m_oneShort;
};

class SmallObjectsHeap : public IHeap {
public:
    // Every slot starts at a multiple of 16, as operator new promises, so each class is a multiple of 16 but the
    // last, whose pages hold one slot.
    static constexpr std::array<std::size_t, 8> kClassSizes{16, 32, 48, 80, 128, 256, 768, 2024};
    static constexpr std::size_t kLargestSize = 2024;
    // The large-object heap serves this as exactly one page.
    static constexpr std::size_t kPageReservation = 3840;

    explicit SmallObjectsHeap(IHeap* pageSource);

    bool Cleanup() override;
    void* Allocate(std::size_t size) override;
    void Deallocate(void* pointer) override;
    void* Reserve(std::size_t size) override;
    std::size_t Unreserve(void* pointer) override;
    void OnDeallocate(std::size_t size, void* pointer) override { m_source->OnDeallocate(size, pointer); }
    TypedMutexBase& GetMutex() override { return m_source->GetMutex(); }

    // A page whose free count rose from 0 to 1.
    void PageHasFreeSlot(FixSizeHeapPage* page);

    static std::size_t ClassOf(std::size_t size);
    std::size_t GetPageCount(std::size_t classIndex);

private:
    using Pages = Ring<FixSizeHeapPage, &FixSizeHeapPage::m_nextPage, &FixSizeHeapPage::m_prevPage>;
    FixSizeHeapPage* CreatePage(std::size_t classIndex);

    IHeap* m_source;
    // Each ring is held by its first page.
    std::array<FixSizeHeapPage*, kClassSizes.size()> m_withFreeSlots{};
    std::array<FixSizeHeapPage*, kClassSizes.size()> m_full{};
    DynamicTypedMutex<SmallObjectsHeap> m_mutex;
    bool m_shutdown = false;
};

} // namespace zebmm
