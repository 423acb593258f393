#include "zebmm/base/small-objects-heap.h"

#include <cstring>
#include <mutex>
#include <new>

namespace zebmm {
namespace {

constexpr std::size_t kSlotAlignment = 16;

std::uint8_t* Bytes(const void* pointer)
{
    return static_cast<std::uint8_t*>(const_cast<void*>(pointer));
}

template <std::size_t... Index>
FixSizeHeapPage* Construct(void* memory, SmallObjectsHeap* owner, std::size_t classIndex, std::index_sequence<Index...>)
{
    using Factory = FixSizeHeapPage* (*)(void*, SmallObjectsHeap*);
    static constexpr Factory factories[] = {[](void* at, SmallObjectsHeap* heap) -> FixSizeHeapPage* {
        return new (at) HeapPage<SmallObjectsHeap::kClassSizes[Index]>(heap, static_cast<std::uint8_t>(Index));
    }...};
    return factories[classIndex](memory, owner);
}

} // namespace

FixSizeHeapPage::FixSizeHeapPage(SmallObjectsHeap* owner, std::size_t slotSize, std::uint8_t classIndex)
    : IHeapPage(owner), m_class(classIndex), m_slotSize(slotSize)
{}

void FixSizeHeapPage::Format(std::size_t headerSize, std::size_t maxSlots)
{
    void* page = PageOf(this);
    // The page is normally the large-object heap's block page already.
    if (!IsValidPage(page))
        FindFreeBackPointer(page);
    LinkIntoPage(page);
    const auto first =
        (reinterpret_cast<std::uintptr_t>(this) + headerSize + kSlotAlignment - 1) & ~(kSlotAlignment - 1);
    m_firstSlot = reinterpret_cast<std::uint8_t*>(first);
    const auto* end = Bytes(page) + kPageSize;
    // Threaded in address order, so that the highest slot is taken first.
    for (auto* slot = m_firstSlot; slot + m_slotSize <= end && m_capacity < maxSlots; slot += m_slotSize) {
        *reinterpret_cast<void**>(slot) = m_freeHead;
        m_freeHead = slot;
        ++m_capacity;
    }
    m_free = m_capacity;
}

FixSizeHeapPage::~FixSizeHeapPage()
{
    UnlinkFromPage(PageOf(this));
}

SmallObjectsHeap& FixSizeHeapPage::Owner() const
{
    return *static_cast<SmallObjectsHeap*>(GetAttachedHeap());
}

std::size_t FixSizeHeapPage::SlotIndex(const void* slot) const
{
    return static_cast<std::size_t>(Bytes(slot) - m_firstSlot) / m_slotSize;
}

std::size_t FixSizeHeapPage::RecordedSize(const void* slot) const
{
    const auto index = SlotIndex(slot);
    if (IsLarge(index))
        return IsOneShort(index) ? m_slotSize - 1 : m_slotSize;
    std::uint16_t size = 0;
    std::memcpy(&size, Bytes(slot) + m_slotSize - sizeof(size), sizeof(size));
    return size;
}

void* FixSizeHeapPage::Allocate(std::size_t size)
{
    const std::scoped_lock lock(GetMutex());
    return TakeSlot(size);
}

void* FixSizeHeapPage::TakeSlot(std::size_t size)
{
    if (!m_freeHead)
        return nullptr;
    auto* slot = Bytes(m_freeHead);
    m_freeHead = *reinterpret_cast<void**>(slot);
    --m_free;
    const bool large = size + sizeof(std::uint16_t) > m_slotSize;
    SetFlags(SlotIndex(slot), large, large && size + 1 == m_slotSize);
    if (!large) {
        const auto record = static_cast<std::uint16_t>(size);
        std::memcpy(slot + m_slotSize - sizeof(record), &record, sizeof(record));
    }
    return slot;
}

void FixSizeHeapPage::Deallocate(void* pointer)
{
    // The flags of other slots share words with this slot's, and change under the mutex.
    const std::scoped_lock lock(GetMutex());
    Owner().OnDeallocate(RecordedSize(pointer), pointer);
    ReturnSlot(pointer);
}

std::size_t FixSizeHeapPage::Unreserve(void* pointer)
{
    const std::scoped_lock lock(GetMutex());
    return ReturnSlot(pointer);
}

std::size_t FixSizeHeapPage::ReturnSlot(void* pointer)
{
    ZEBBASE_ASSERT(!m_shutdown);
    const auto size = RecordedSize(pointer);
    *static_cast<void**>(pointer) = m_freeHead;
    m_freeHead = pointer;
    if (++m_free == 1)
        Owner().PageHasFreeSlot(this);
    return size;
}

bool FixSizeHeapPage::Cleanup()
{
    m_shutdown = true;
    return m_free == m_capacity;
}

void FixSizeHeapPage::OnDeallocate(std::size_t size, void* pointer)
{
    Owner().OnDeallocate(size, pointer);
}

TypedMutexBase& FixSizeHeapPage::GetMutex()
{
    return Owner().GetMutex();
}

SmallObjectsHeap::SmallObjectsHeap(IHeap* pageSource)
    : m_source(pageSource), m_mutex(pageSource->GetMutex().GetLevel() + 1)
{}

std::size_t SmallObjectsHeap::ClassOf(std::size_t size)
{
    std::size_t index = 0;
    while (index + 1 < kClassSizes.size() && size > kClassSizes[index])
        ++index;
    return index;
}

FixSizeHeapPage* SmallObjectsHeap::CreatePage(std::size_t classIndex)
{
    void* memory = m_source->Reserve(kPageReservation);
    if (!memory)
        return nullptr;
    auto* page = Construct(memory, this, classIndex, std::make_index_sequence<kClassSizes.size()>());
    Pages::Append(m_withFreeSlots[classIndex], page);
    return page;
}

void* SmallObjectsHeap::Allocate(std::size_t size)
{
    const auto index = ClassOf(size);
    const std::scoped_lock lock(GetMutex());
    auto* page = m_withFreeSlots[index];
    if (!page && !(page = CreatePage(index)))
        return nullptr;
    void* slot = page->TakeSlot(size);
    if (page->m_free == 0) {
        Pages::Remove(m_withFreeSlots[index], page);
        Pages::Append(m_full[index], page);
    }
    return slot;
}

void SmallObjectsHeap::PageHasFreeSlot(FixSizeHeapPage* page)
{
    const std::scoped_lock lock(GetMutex());
    Pages::Remove(m_full[page->m_class], page);
    Pages::Append(m_withFreeSlots[page->m_class], page);
}

bool SmallObjectsHeap::Cleanup()
{
    const std::scoped_lock lock(GetMutex());
    m_shutdown = true;
    bool clean = true;
    for (std::size_t index = 0; index < kClassSizes.size(); ++index) {
        while (auto* page = m_withFreeSlots[index]) {
            Pages::Remove(m_withFreeSlots[index], page);
            if (page->Cleanup()) {
                page->~FixSizeHeapPage();
                m_source->Unreserve(page);
            } else {
                Pages::Append(m_full[index], page);
            }
        }
        clean = clean && !m_full[index];
    }
    return clean;
}

void SmallObjectsHeap::Deallocate(void*)
{
    ZEBBASE_FAIL("Do not call this function!");
}

void* SmallObjectsHeap::Reserve(std::size_t)
{
    ZEBBASE_FAIL("Do not call this function!");
    return nullptr;
}

std::size_t SmallObjectsHeap::Unreserve(void*)
{
    ZEBBASE_FAIL("Do not call this function!");
    return 0;
}

std::size_t SmallObjectsHeap::GetPageCount(std::size_t classIndex)
{
    const std::scoped_lock lock(GetMutex());
    std::size_t count = 0;
    for (auto* ring : {m_withFreeSlots[classIndex], m_full[classIndex]})
        Pages::ForEach(ring, [&](FixSizeHeapPage*) { ++count; });
    return count;
}

} // namespace zebmm
