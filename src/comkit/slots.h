// Memory for objects that are made and destroyed at a high rate, such as the items of every frame: a fixed set of
// slots for each type, where a destroyed object's slot is taken by the next object of that type without a lock and
// without the allocator. Once all slots of a set are taken (a host that holds many items, say), objects come from the
// allocator as usual, so a set never grows. Any thread takes and gives back slots; the free slots form a stack whose
// head carries a tag that every change raises, so that a slot taken and given back meanwhile fails a stale exchange.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace comkit {

template <std::size_t Size, std::size_t Align, std::uint32_t Count>
class SlotSet {
public:
    constexpr SlotSet() noexcept = default;
    SlotSet(const SlotSet&) = delete;
    SlotSet& operator=(const SlotSet&) = delete;

    // A free slot, or null when all are taken.
    void* Take() noexcept
    {
        std::uint64_t head = m_free.load(std::memory_order_acquire);
        while (const auto slot = static_cast<std::uint32_t>(head & kSlotMask)) {
            const std::uint64_t next =
                ((head & ~kSlotMask) + kTagStep) | m_next[slot - 1].load(std::memory_order_relaxed);
            if (m_free.compare_exchange_weak(head, next, std::memory_order_acquire, std::memory_order_acquire))
                return At(slot - 1);
        }
        // No slot was given back yet: the next one never used, if any.
        std::uint32_t fresh = m_fresh.load(std::memory_order_relaxed);
        while (fresh < Count) {
            if (m_fresh.compare_exchange_weak(fresh, fresh + 1, std::memory_order_relaxed))
                return At(fresh);
        }
        return nullptr;
    }

    // Gives back a slot of this set; false for a block of any other memory, which the caller frees.
    bool GiveBack(void* block) noexcept
    {
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const auto first = reinterpret_cast<std::uintptr_t>(m_slots);
        if (address < first || address >= first + sizeof(m_slots))
            return false;
        const auto index = static_cast<std::uint32_t>((address - first) / kStride);
        std::uint64_t head = m_free.load(std::memory_order_relaxed);
        std::uint64_t next = 0;
        do {
            m_next[index].store(static_cast<std::uint32_t>(head & kSlotMask), std::memory_order_relaxed);
            next = ((head & ~kSlotMask) + kTagStep) | (index + 1);
        } while (!m_free.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed));
        return true;
    }

private:
    static constexpr std::size_t kStride = (Size + Align - 1) / Align * Align;
    // The head's low half is the top slot's index plus one (0: none), its high half the tag.
    static constexpr std::uint64_t kSlotMask = 0xFFFF'FFFF;
    static constexpr std::uint64_t kTagStep = std::uint64_t{1} << 32;

    void* At(std::uint32_t index) noexcept { return m_slots + std::size_t{index} * kStride; }

    alignas(Align) std::byte m_slots[kStride * Count]{};
    std::atomic<std::uint32_t> m_next[Count]{}; // of each free slot, the one below it in the stack, plus one
    std::atomic<std::uint64_t> m_free{0};
    std::atomic<std::uint32_t> m_fresh{0};
};

// The set of type T: in static storage that holds no allocated memory, so that it may outlive the module's code.
template <class T, std::uint32_t Count>
SlotSet<sizeof(T), alignof(T), Count>& SlotsOf() noexcept
{
    static constinit SlotSet<sizeof(T), alignof(T), Count> slots;
    return slots;
}

// A base that gives class T its objects' memory from a set of Count slots; a derived class of another size is
// allocated as usual.
template <class T, std::uint32_t Count>
class SlotAllocated {
public:
    static void* operator new(std::size_t size)
    {
        if (size == sizeof(T)) {
            if (void* slot = SlotsOf<T, Count>().Take())
                return slot;
        }
        return ::operator new(size);
    }
    static void operator delete(void* block) noexcept
    {
        if (!SlotsOf<T, Count>().GiveBack(block))
            ::operator delete(block);
    }
};

// An allocator that gives single objects (such as a shared object with its count, from std::allocate_shared) a slot
// of their type's set, and everything else the usual allocation.
template <class T, std::uint32_t Count>
struct SlotAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = SlotAllocator<U, Count>;
    };

    SlotAllocator() noexcept = default;
    template <class U>
    SlotAllocator(const SlotAllocator<U, Count>&) noexcept
    {}

    T* allocate(std::size_t count)
    {
        if (count == 1) {
            if (void* slot = SlotsOf<T, Count>().Take())
                return static_cast<T*>(slot);
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        if (!SlotsOf<T, Count>().GiveBack(block))
            std::allocator<T>().deallocate(block, count);
    }

    friend bool operator==(const SlotAllocator&, const SlotAllocator&) noexcept { return true; }
};

} // namespace comkit
