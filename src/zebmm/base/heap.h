// The allocator's heaps and the page prefix by which a block's owner is found from its address alone. Every heap
// serialises itself with the typed mutex that GetMutex returns; the back-pointer table is lock-free, so any thread
// registers pages and frees blocks.
#pragma once

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/base/heap.h"
#include "zebmm/base/typed-mutex.h"

#include <cstddef>
#include <cstdint>

namespace zebmm {

class IHeap : public zebbase::IHeap {
public:
    std::uint32_t GetAllocatedMemory() const override;
    std::uint32_t GetReservedMemory() const override;
    // Make the heap's memory read-only, or writable again.
    virtual void Protect() {}
    virtual void Unprotect() {}
    virtual std::uint64_t GetCommitedMemory() const;
    virtual TypedMutexBase& GetMutex() = 0;

    // Pushes heap on the calling thread's stack; a null heap means that the default heap serves.
    static void PushHeap(zebbase::IHeap* heap);
    static void PopHeap();
};

// A page object: it lives inside a 4 KB page and owns the blocks of that page.
class IHeapPage : public IHeap {
public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kPrefixSize = 16;
    static constexpr std::size_t kTableEntries = 0x40000;

    // The size of the page object; its blocks start behind it.
    virtual std::size_t GetHeaderSize() const = 0;

    // Registers page in the back-pointer table with an empty list of page objects; false when the table is full.
    static bool FindFreeBackPointer(void* page);
    static void ReturnBackPointer(void* page);
    // The page object that owns the blocks of address's page, or null when that page is no heap page.
    static IHeapPage* FindAttachedHeap(const void* address);
    static bool IsValidPage(const void* page);
    static void* PageOf(const void* address);

    // The table's free list: filled when the heap system starts, taken back when it stops, which requires every page
    // to have been returned.
    static void InitializeTable();
    static void Uninitialize();

    IHeap* GetAttachedHeap() const { return m_attached; }

protected:
    explicit IHeapPage(IHeap* attached) : m_attached(attached) {}

    // Makes this object the list head of its page, which must be registered.
    void LinkIntoPage(void* page);
    // The page's list head becomes the next page object; with none left the page is unregistered.
    void UnlinkFromPage(void* page);

private:
    IHeapPage* m_nextInPage = nullptr;
    [[maybe_unused]] std::uintptr_t m_reserved = 0; // keeps the layout of a page object
    IHeap* m_attached;
};

// The heap that serves threads without a heap of their own; set and cleared by its owner.
void SetDefaultHeap(IHeap* heap);
IHeap* GetDefaultHeap();

// Pushes a heap while it lives, when the heap system is installed, and pops only what it pushed.
class HeapScope {
public:
    explicit HeapScope(zebbase::IHeap* heap);
    ~HeapScope();
    HeapScope(const HeapScope&) = delete;
    HeapScope& operator=(const HeapScope&) = delete;

private:
    zebbase::IHeapStackManager* m_manager = nullptr;
};

// An object that lives in a heap of its own: access runs with that heap pushed.
template <class T>
class HeapBoundPtr {
public:
    class Access {
    public:
        Access(zebbase::IHeap* heap, T* object) : m_scope(heap), m_object(object) {}
        T* operator->() const { return m_object; }

    private:
        HeapScope m_scope;
        T* m_object;
    };

    HeapBoundPtr() = default;
    HeapBoundPtr(zebbase::IHeap* heap, T* object) : m_heap(heap), m_object(object) {}

    Access operator->() const { return Access(m_heap, m_object); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    zebbase::IHeap* m_heap = nullptr;
    T* m_object = nullptr;
};

} // namespace zebmm
