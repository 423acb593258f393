/*
 * Serves page-granular blocks out of equal segments taken from the parent heap or the platform.
 * Within a segment the headers form an address-ordered chain that ends in a termination header,
 * which also heads the segment's list of free blocks. Segments sit in one ring, and those with a
 * free block in a second ring as well, which Allocate searches first fit. Allocate splits a block
 * through Take; Unreserve merges it with free neighbours and gives an empty segment back at once.
 * The private steps that change these lists expect m_mutex to be held.
 */
#include "zebmm/base/large-objects-heap.h"

#include "zebbase/platform/memory.h"
#include "zebmm/base/platform-block.h"

#include <limits>
#include <mutex>
#include <new>

namespace zebmm {
namespace {

constexpr std::size_t kPage = IHeapPage::kPageSize;
constexpr std::size_t kHeaderOffset = IHeapPage::kPrefixSize;
// Data begins right behind the header, so Unreserve finds the header by stepping back
// sizeof(Header) from the pointer.
static_assert(sizeof(LargeObjectsHeap::Header) == LargeObjectsHeap::kDataOffset - kHeaderOffset);
static_assert(sizeof(LargeObjectsHeap::TerminationHeader) == 128);

std::uint8_t* Bytes(const void* pointer)
{
    return static_cast<std::uint8_t*>(const_cast<void*>(pointer));
}

std::uint8_t* PageStart(std::uintptr_t address)
{
    return reinterpret_cast<std::uint8_t*>(address & ~(kPage - 1));
}

} // namespace

bool LargeObjectsHeap::Header::Cleanup()
{
    ZEBBASE_FAIL("do not call this function!");
    return false;
}

void* LargeObjectsHeap::Header::Allocate(std::size_t)
{
    ZEBBASE_FAIL("Do not call this function!");
    return nullptr;
}

void* LargeObjectsHeap::Header::Reserve(std::size_t)
{
    ZEBBASE_FAIL("Do not call this function!");
    return nullptr;
}

LargeObjectsHeap::LargeObjectsHeap(IHeap* parent, std::size_t segmentSize, std::size_t minimumAllocation, bool sorted)
    : m_minimumAllocation(minimumAllocation),
      m_segmentSize(segmentSize),
      m_sorted(sorted),
      m_parent(parent),
      m_mutex(parent ? parent->GetMutex().GetLevel() + 1 : -200)
{
    ZEBBASE_ASSERT(segmentSize >= MIN_SEGMENT_SIZE);
}

LargeObjectsHeap::~LargeObjectsHeap()
{
    ZEBBASE_ASSERT(Cleanup());
}

LargeObjectsHeap::TerminationHeader* LargeObjectsHeap::CreateSegment()
{
    void* segment = m_parent ? m_parent->Reserve(m_segmentSize) : PlatformAllocate(m_segmentSize);
    if (!segment)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(segment);
    // The page in which the segment starts is skipped even when the start is aligned. A segment of
    // 0x7fffa0 bytes at 0x100060 gets its first header page at 0x101000 and its termination page
    // at 0x8ff000; the blocks fill the range from the first up to the second.
    auto* firstPage = PageStart(start) + kPage;
    auto* lastPage = PageStart(start + m_segmentSize - kPage);
    ZEBBASE_ASSERT(!IHeapPage::IsValidPage(firstPage));
    const bool first = IHeapPage::FindFreeBackPointer(firstPage);
    if (!first || !IHeapPage::FindFreeBackPointer(lastPage)) {
        // The table is full; the allocation fails instead.
        if (first)
            IHeapPage::ReturnBackPointer(firstPage);
        m_parent ? (void)m_parent->Unreserve(segment) : (void)PlatformFree(segment);
        return nullptr;
    }
    auto* beginHeader = new (firstPage + kHeaderOffset) Header(this);
    beginHeader->LinkIntoPage(firstPage);
    auto* endHeader = new (lastPage + kHeaderOffset) TerminationHeader(this);
    endHeader->LinkIntoPage(lastPage);
    ZEBBASE_ASSERT(segment <= beginHeader &&
                   (uint8_t*)beginHeader < (uint8_t*)segment + m_segmentSize - sizeof(Header));
    ZEBBASE_ASSERT(segment <= endHeader &&
                   (uint8_t*)endHeader < (uint8_t*)segment + m_segmentSize - sizeof(TerminationHeader));
    ZEBBASE_ASSERT(IHeapPage::FindAttachedHeap(beginHeader) == beginHeader);

    // The new segment is a single free block. The termination header stands in as its free-list
    // predecessor, so unlinking a block needs no special case for the first one.
    beginHeader->m_next = endHeader;
    beginHeader->m_end = endHeader;
    beginHeader->m_prevFree = endHeader;
    endHeader->m_prev = beginHeader;
    endHeader->m_end = endHeader;
    endHeader->m_nextFree = beginHeader;
    endHeader->m_requested = 1;
    endHeader->m_first = beginHeader;
    endHeader->m_memory = segment;

    // Behind the ring's first segment in ascending address order, or at the end.
    auto* before = m_segments ? m_segments->m_prevSegment : nullptr;
    if (m_sorted && m_segments) {
        before = m_segments;
        while (before->m_nextSegment != m_segments && before->m_nextSegment < endHeader)
            before = before->m_nextSegment;
    }
    Segments::InsertBehind(m_segments, endHeader, before);
    FreeSegments::Append(m_freeSegments, endHeader);
    return endHeader;
}

void LargeObjectsHeap::AddFreeSegment(TerminationHeader* end)
{
    // In ascending address order.
    if (!m_freeSegments || end < m_freeSegments) {
        // In the ring, the place behind the last entry is also the place before the first; moving
        // the head then makes this segment the lowest.
        FreeSegments::InsertBehind(m_freeSegments, end, m_freeSegments ? m_freeSegments->m_prevFreeSegment : nullptr);
        m_freeSegments = end;
        return;
    }
    auto* before = m_freeSegments;
    while (before->m_nextFreeSegment != m_freeSegments && before->m_nextFreeSegment < end)
        before = before->m_nextFreeSegment;
    FreeSegments::InsertBehind(m_freeSegments, end, before);
}

void LargeObjectsHeap::DestroySegment(TerminationHeader* endHeader)
{
    ZEBBASE_ASSERT(endHeader->IsSegmentClean());
    if (endHeader->m_nextFreeSegment)
        FreeSegments::Remove(m_freeSegments, endHeader);
    Segments::Remove(m_segments, endHeader);
    // Both values are read out of the segment now, because the headers are destroyed and the
    // memory goes back below.
    auto* beginHeader = endHeader->m_first;
    void* segment = endHeader->m_memory;
    beginHeader->UnlinkFromPage(IHeapPage::PageOf(beginHeader));
    endHeader->UnlinkFromPage(IHeapPage::PageOf(endHeader));
    beginHeader->~Header();
    endHeader->~TerminationHeader();
    m_parent ? (void)m_parent->Unreserve(segment) : (void)PlatformFree(segment);
}

void* LargeObjectsHeap::Take(Header* block, std::size_t span, std::size_t size)
{
    if (block->Span() > span) {
        auto* page = Bytes(block) - kHeaderOffset + span;
        // Registered before any link changes, so that a full table leaves the block whole and
        // free.
        if (!IHeapPage::FindFreeBackPointer(page))
            return nullptr;
        auto* rest = new (page + kHeaderOffset) Header(this);
        rest->LinkIntoPage(page);
        rest->m_next = block->m_next;
        rest->m_prev = block;
        rest->m_end = block->m_end;
        block->m_next->m_prev = rest;
        block->m_next = rest;
        // The rest takes the block's place in the free list.
        rest->m_prevFree = block->m_prevFree;
        rest->m_nextFree = block->m_nextFree;
        rest->m_prevFree->m_nextFree = rest;
        if (rest->m_nextFree)
            rest->m_nextFree->m_prevFree = rest;
    } else {
        block->m_prevFree->m_nextFree = block->m_nextFree;
        if (block->m_nextFree)
            block->m_nextFree->m_prevFree = block->m_prevFree;
    }
    block->m_prevFree = block->m_nextFree = nullptr;
    block->m_requested = size;
    ++m_live;
    // With its last free block gone the segment leaves the free ring, so each segment that
    // Allocate visits has one.
    if (!block->m_end->m_nextFree)
        FreeSegments::Remove(m_freeSegments, block->m_end);
    return Bytes(block) + sizeof(Header);
}

void* LargeObjectsHeap::Allocate(std::size_t origSz)
{
    ZEBBASE_ASSERT(origSz > 0);
    constexpr std::size_t kRoundingRoom = kDataOffset + kPage - 1;
    // Keeps the rounding below from wrapping round to a small span.
    if (origSz == 0 || origSz > std::numeric_limits<std::size_t>::max() - kRoundingRoom)
        return nullptr;
    // Prefix and header count towards the span, so 5000 bytes take 8192, and the segment heap's
    // minimum of 0x7fffa0 takes exactly 0x800000.
    const auto span = (std::max(origSz, m_minimumAllocation) + kRoundingRoom) & ~(kPage - 1);

    const std::scoped_lock lock(m_mutex);
    if (!m_freeSegments && !CreateSegment())
        return nullptr;
    auto* segment = m_freeSegments;
    for (;;) {
        for (auto* block = segment->m_nextFree; block; block = block->m_nextFree)
            if (block->Span() >= span)
                return Take(block, span, origSz);
        // Segments are alike: one that is entirely free cannot hold the request, nor can a new one.
        if (segment->IsSegmentClean())
            return nullptr;
        segment = segment->m_nextFreeSegment;
        // After a full turn a new segment is added and searched by the same loop. It starts out
        // clean, so the next round ends either in Take or in null.
        if (segment == m_freeSegments && !(segment = CreateSegment()))
            return nullptr;
    }
}

void LargeObjectsHeap::Absorb(Header* block, Header* next)
{
    // next must follow block directly and be out of the free list, since its free links are not
    // repaired here. Its page prefix is given up because the page is now plain data inside block.
    block->m_next = next->m_next;
    next->m_next->m_prev = block;
    next->UnlinkFromPage(IHeapPage::PageOf(next));
    next->~Header();
}

std::size_t LargeObjectsHeap::Unreserve(void* pointer)
{
    auto* block = reinterpret_cast<Header*>(Bytes(pointer) - sizeof(Header));
    auto* endHeader = block->m_end;
    ZEBBASE_ASSERT(endHeader);

    const std::scoped_lock lock(m_mutex);
    const auto size = static_cast<std::size_t>(block->m_requested);
    block->m_requested = 0;
    --m_live;
    // A free block in front is already in the free list and its segment in the free ring, so
    // growing it needs no list work.
    if (block->m_prev && block->m_prev->IsFree()) {
        auto* previous = block->m_prev;
        Absorb(previous, block);
        block = previous;
    } else {
        // Only the first free block brings the segment into the free ring; a segment with others
        // is there already.
        const bool hadFree = endHeader->m_nextFree != nullptr;
        block->m_prevFree = endHeader;
        block->m_nextFree = endHeader->m_nextFree;
        if (block->m_nextFree)
            block->m_nextFree->m_prevFree = block;
        endHeader->m_nextFree = block;
        if (!hadFree)
            AddFreeSegment(endHeader);
    }
    auto* next = block->m_next;
    if (next != endHeader && next->IsFree()) {
        next->m_prevFree->m_nextFree = next->m_nextFree;
        if (next->m_nextFree)
            next->m_nextFree->m_prevFree = next->m_prevFree;
        Absorb(block, next);
    }
    // This may release the memory that holds block, which is why the size was copied out earlier.
    if (endHeader->IsSegmentClean())
        DestroySegment(endHeader);
    return size;
}

void LargeObjectsHeap::Deallocate(void* pointer)
{
    if (m_parent) {
        const auto* block = reinterpret_cast<const Header*>(Bytes(pointer) - sizeof(Header));
        // Reported before the release, because Unreserve zeroes m_requested and may give the
        // segment back. Unreserve alone reports nothing, so a child heap's returned reservation is
        // not counted as a free.
        m_parent->OnDeallocate(static_cast<std::size_t>(block->m_requested), pointer);
    }
    Unreserve(pointer);
}

void LargeObjectsHeap::OnDeallocate(std::size_t size, void* pointer)
{
    if (m_parent)
        m_parent->OnDeallocate(size, pointer);
}

bool LargeObjectsHeap::Cleanup()
{
    const std::scoped_lock lock(m_mutex);
    m_shutdown = true;
    while (m_segments) {
        auto* clean = m_segments;
        // The search starts from the head again each time, since DestroySegment changes the ring.
        // Segments with live blocks stay, and the result is false once only those are left.
        while (!clean->IsSegmentClean() && clean->m_nextSegment != m_segments)
            clean = clean->m_nextSegment;
        if (!clean->IsSegmentClean())
            return false;
        DestroySegment(clean);
    }
    return true;
}

std::size_t LargeObjectsHeap::GetSegmentCount()
{
    const std::scoped_lock lock(m_mutex);
    std::size_t count = 0;
    Segments::ForEach(m_segments, [&](TerminationHeader*) { ++count; });
    return count;
}

void LargeObjectsHeap::ProtectSegments(bool readOnly)
{
    const std::scoped_lock lock(m_mutex);
    Segments::ForEach(m_segments, [&](TerminationHeader* segment) {
        // The headers lie inside the segment, so Allocate and Unreserve cannot update them until
        // it is writable again.
        zebbase::platform::ProtectMemory(segment->m_memory, m_segmentSize, readOnly);
    });
}

} // namespace zebmm
