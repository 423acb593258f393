/*
 * Finds the owner of a block from its address and gives threads their current heap. Each
 * registered page starts with a prefix that points to a table entry, and that entry points back to
 * the page; only when both agree is the prefix believed. Entries come from a lock-free free list,
 * and the prefix also heads the list of page objects in the page. InitializeTable must run before
 * the first page is registered, and Uninitialize after the last is returned.
 */
#include "zebmm/base/heap.h"

#include <atomic>

namespace zebmm {
namespace {

// One entry per registered page: the page's address, and the link of the free list. The free list is a stack of
// entry numbers whose head carries a change count, so that a pop that raced with a pop and a push fails its exchange.
struct alignas(16) BackPointer {
    std::atomic<std::uintptr_t> page;
    std::atomic<std::uint64_t> next;
};
static_assert(sizeof(BackPointer) == 16);

BackPointer g_table[IHeapPage::kTableEntries];
std::atomic<std::uint64_t> g_freeHead{0}; // change count << 32 | (entry number + 1); 0 when empty
std::atomic<IHeap*> g_defaultHeap{nullptr};

constexpr std::uint64_t kNumberMask = 0xffffffffu;

struct PagePrefix {
    std::uintptr_t backPointer;
    IHeapPage* head;
};

PagePrefix* Prefix(const void* page)
{
    return static_cast<PagePrefix*>(const_cast<void*>(page));
}

bool IsBackPointerInRange(std::uintptr_t address)
{
    const auto first = reinterpret_cast<std::uintptr_t>(&g_table[0]);
    // The remainder test rejects addresses inside an entry: offset 32 is entry 2, offset 40 is
    // none. IsValidPage relies on this before it dereferences a value read from a page that may
    // not be registered.
    return address >= first && address < first + sizeof(g_table) && (address - first) % sizeof(BackPointer) == 0;
}

BackPointer* PopEntry()
{
    auto head = g_freeHead.load();
    for (;;) {
        const auto number = head & kNumberMask;
        if (number == 0)
            return nullptr;
        auto& entry = g_table[number - 1];
        // With change count 5 and number 3 in the head, this takes entry 2 and writes count 6. The
        // link may be stale if another thread got there first, but then the count differs and the
        // exchange fails.
        const auto next = ((head >> 32) + 1) << 32 | entry.next.load(std::memory_order_relaxed);
        if (g_freeHead.compare_exchange_weak(head, next))
            return &entry;
    }
}

void PushEntry(BackPointer* entry)
{
    const auto number = static_cast<std::uint64_t>(entry - g_table) + 1;
    auto head = g_freeHead.load();
    for (;;) {
        // Only the number is stored, so that PopEntry can OR a new count above it.
        entry->next.store(head & kNumberMask, std::memory_order_relaxed);
        if (g_freeHead.compare_exchange_weak(head, ((head >> 32) + 1) << 32 | number))
            return;
    }
}

} // namespace

std::uint32_t IHeap::GetAllocatedMemory() const
{
    ZEBBASE_FAIL("Invalid operation!");
    return 0;
}

std::uint32_t IHeap::GetReservedMemory() const
{
    ZEBBASE_FAIL("Invalid operation!");
    return 0;
}

std::uint64_t IHeap::GetCommitedMemory() const
{
    ZEBBASE_FAIL("Invalid operation!");
    return 0;
}

void IHeap::PushHeap(zebbase::IHeap* heap)
{
    if (zebbase::IHeapStackManager::IsInstalled()) {
        zebbase::IHeapStackManager::GetInstance()->PushHeap(heap);
        return;
    }
    if (heap)
        ZEBBASE_FAIL("No heap manager installed when pushing heap!");
}

void IHeap::PopHeap()
{
    if (zebbase::IHeapStackManager::IsInstalled())
        zebbase::IHeapStackManager::GetInstance()->PopHeap();
}

void* IHeapPage::PageOf(const void* address)
{
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(kPageSize - 1));
}

bool IHeapPage::IsValidPage(const void* page)
{
    const auto backPointer = Prefix(page)->backPointer;
    return IsBackPointerInRange(backPointer) &&
           reinterpret_cast<BackPointer*>(backPointer)->page.load(std::memory_order_acquire) ==
               reinterpret_cast<std::uintptr_t>(page);
}

IHeapPage* IHeapPage::FindAttachedHeap(const void* address)
{
    const auto* page = PageOf(address);
    return IsValidPage(page) ? Prefix(page)->head : nullptr;
}

bool IHeapPage::FindFreeBackPointer(void* page)
{
    auto* entry = PopEntry();
    if (!entry)
        return false;
    ZEBBASE_ASSERT(IsBackPointerInRange(reinterpret_cast<std::uintptr_t>(entry)));
    // The head is cleared before the entry is published, so a page that has just become valid does
    // not show a leftover pointer.
    Prefix(page)->head = nullptr;
    Prefix(page)->backPointer = reinterpret_cast<std::uintptr_t>(entry);
    entry->page.store(reinterpret_cast<std::uintptr_t>(page), std::memory_order_release);
    return true;
}

void IHeapPage::ReturnBackPointer(void* page)
{
    const auto backPointer = Prefix(page)->backPointer;
    ZEBBASE_ASSERT(IsBackPointerInRange(backPointer));
    auto* entry = reinterpret_cast<BackPointer*>(backPointer);
    // Cleared before the push: afterwards another thread may already have stored its own page
    // here.
    entry->page.store(0, std::memory_order_release);
    PushEntry(entry);
}

void IHeapPage::InitializeTable()
{
    for (auto& entry : g_table) {
        entry.page.store(0);
        PushEntry(&entry);
    }
}

void IHeapPage::Uninitialize()
{
    for (std::size_t i = 0; i < kTableEntries; ++i) {
        auto* entry = PopEntry();
        // The list runs out early if a page is still registered, since its entry is not in it.
        ZEBBASE_ASSERT(entry);
        ZEBBASE_ASSERT(IsBackPointerInRange(reinterpret_cast<std::uintptr_t>(entry)));
        entry->page.store(0);
        entry->next.store(0);
    }
    ZEBBASE_ASSERT(!PopEntry());
}

void IHeapPage::LinkIntoPage(void* page)
{
    m_nextInPage = Prefix(page)->head;
    Prefix(page)->head = this;
}

void IHeapPage::UnlinkFromPage(void* page)
{
    // This object must be the current head, since the head is overwritten without a search.
    Prefix(page)->head = m_nextInPage;
    if (!m_nextInPage)
        ReturnBackPointer(page);
}

void SetDefaultHeap(IHeap* heap)
{
    g_defaultHeap.store(heap);
}

IHeap* GetDefaultHeap()
{
    return g_defaultHeap.load();
}

HeapScope::HeapScope(zebbase::IHeap* heap)
{
    if (!zebbase::IHeapStackManager::IsInstalled())
        return;
    // A null heap is pushed too, so that the pop in the destructor stays paired.
    m_manager = zebbase::IHeapStackManager::GetInstance();
    if (m_manager)
        m_manager->PushHeap(heap);
}

HeapScope::~HeapScope()
{
    if (m_manager)
        m_manager->PopHeap();
}

} // namespace zebmm
