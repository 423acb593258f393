// The replaced global operator new and operator delete of this module. Every allocation goes to the calling thread's
// current heap, else the default heap, else the platform; a block is freed by the page object that owns its page, or
// by the platform when its page is no heap page.
#include "zebmm/base/global-heap-sized.h"
#include "zebmm/base/platform-block.h"

#include <new>

namespace {

// The message that callers have always been shown.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

void* FromPlatform(std::size_t size)
{
    void* block = zebmm::PlatformAllocate(size);
    if (!block)
        throw BadAllocation();
    return block;
}

void* Allocate(std::size_t size)
{
    // No heap holds a block this big, and a growing buffer may well need one.
    if (size > zebmm::GlobalHeapSized::kLargestBlock || !zebbase::IHeapStackManager::IsInstalled())
        return FromPlatform(size);
    auto* manager = zebbase::IHeapStackManager::GetInstance();
    if (!manager)
        return FromPlatform(size);
    void* block = nullptr;
    if (auto* heap = manager->GetCurrentHeap()) {
        // What the heap allocates while it works comes from the default heap.
        manager->PushHeap(nullptr);
        try {
            block = heap->Allocate(size);
        } catch (...) {
            manager->PopHeap();
            throw;
        }
        manager->PopHeap();
    } else if (auto* standard = zebmm::GetDefaultHeap()) {
        // A thread without a heap of its own already allocates from the default heap: no push, no lock.
        block = standard->Allocate(size);
    } else {
        return FromPlatform(size);
    }
    if (!block)
        throw BadAllocation();
    return block;
}

void* AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void Free(void* pointer) noexcept
{
    if (!pointer)
        return;
    if (zebbase::IHeapStackManager::IsInstalled()) {
        if (auto* owner = zebmm::IHeapPage::FindAttachedHeap(pointer)) {
            owner->Deallocate(pointer);
            return;
        }
    }
    zebmm::PlatformFree(pointer);
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}

void operator delete(void* pointer) noexcept
{
    Free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    Free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    Free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    Free(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}
