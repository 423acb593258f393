#include "heap-fixture.h"

#include "zebmm/base/large-objects-heap.h"

#include <limits>

namespace zebmm::test {
namespace {

constexpr std::size_t kSegment = 0x7fffa0;
constexpr std::size_t kPage = IHeapPage::kPageSize;

using LargeObjectsHeapTest = HeapTest;

TEST_F(LargeObjectsHeapTest, GivesEachBlockWholePages)
{
    const struct {
        std::size_t size;
        std::size_t pages;
    } cases[] = {{1, 1}, {2025, 1}, {3840, 1}, {4000, 1}, {4001, 2}, {20000, 5}};
    CountingParent parent;
    LargeObjectsHeap heap(&parent, kSegment, 0, false);
    void* anchor = heap.Allocate(1);
    for (const auto& [size, pages] : cases) {
        void* block = heap.Allocate(size);
        void* next = heap.Allocate(1);
        ASSERT_TRUE(block && next);
        EXPECT_EQ(Address(block) % kPage, LargeObjectsHeap::kDataOffset) << size;
        EXPECT_EQ(Address(next) - Address(block), pages * kPage) << size;
        EXPECT_EQ(IHeapPage::FindAttachedHeap(block)->GetAttachedHeap(), &heap);
        EXPECT_EQ(heap.Unreserve(block), size);
        heap.Deallocate(next);
    }
    heap.Deallocate(anchor);
    EXPECT_EQ(parent.freed, std::size(cases) + 1) << "the one-byte blocks were freed through Deallocate";
}

TEST_F(LargeObjectsHeapTest, GivesASegmentBackWhenItsLastBlockGoes)
{
    CountingParent parent;
    LargeObjectsHeap heap(&parent, kSegment, 0, false);
    void* block = heap.Allocate(100000);
    EXPECT_EQ(parent.reservations, 1);
    EXPECT_EQ(heap.GetSegmentCount(), 1u);
    heap.Unreserve(block);
    EXPECT_EQ(parent.reservations, 0);
    EXPECT_EQ(heap.GetSegmentCount(), 0u);
}

TEST_F(LargeObjectsHeapTest, MergesFreeNeighboursInAnyOrder)
{
    CountingParent parent;
    LargeObjectsHeap heap(&parent, kSegment, 0, false);
    void* blocks[4];
    for (auto& block : blocks)
        block = heap.Allocate(3000);
    for (const int index : {0, 2, 1})
        heap.Unreserve(blocks[index]);
    // One free block spans the three pages again.
    void* merged = heap.Allocate(3 * kPage - LargeObjectsHeap::kDataOffset);
    EXPECT_EQ(merged, blocks[0]);
    EXPECT_EQ(heap.GetLiveBlockCount(), 2u);
    heap.Unreserve(merged);
    heap.Unreserve(blocks[3]);
    EXPECT_EQ(parent.reservations, 0);
    EXPECT_TRUE(heap.Cleanup());
}

TEST_F(LargeObjectsHeapTest, FillsSegmentsAndTakesNewOnes)
{
    CountingParent parent;
    LargeObjectsHeap heap(&parent, 64 * kPage, 0, false);
    // A segment of 64 pages holds 62 blocks of a page between its first header page and its termination page.
    std::vector<void*> blocks;
    for (int i = 0; i < 62 * 3; ++i)
        blocks.push_back(heap.Allocate(100));
    EXPECT_EQ(heap.GetSegmentCount(), 3u);
    EXPECT_EQ(parent.reservations, 3);
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        heap.Unreserve(blocks[i]);
    EXPECT_FALSE(heap.Cleanup()) << "live blocks keep their segments";
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        heap.Unreserve(blocks[i]);
    EXPECT_EQ(parent.reservations, 0);
}

TEST_F(LargeObjectsHeapTest, RefusesWhatNoSegmentCanHold)
{
    CountingParent parent;
    LargeObjectsHeap heap(&parent, kSegment, 0, false);
    const auto max = std::numeric_limits<std::size_t>::max();
    for (const std::size_t size : {kSegment - 2 * kPage + 1, kSegment, max - 4192, max - 4191, max - 96, max})
        EXPECT_EQ(heap.Allocate(size), nullptr) << size;
    void* largest = heap.Allocate(kSegment - 2 * kPage);
    ASSERT_NE(largest, nullptr);
    heap.Unreserve(largest);
    EXPECT_TRUE(heap.Cleanup());
    EXPECT_EQ(parent.reservations, 0);
    EXPECT_EQ(heap.GetMaxAllocationSize(), kSegment - 96);
}

TEST_F(LargeObjectsHeapTest, TakesSegmentsFromThePlatformWithoutAParent)
{
    LargeObjectsHeap heap(nullptr, 0x803fa0, kSegment, true);
    void* spans[3];
    for (auto& span : spans) {
        span = heap.Reserve(kSegment);
        ASSERT_NE(span, nullptr);
    }
    EXPECT_EQ(heap.GetSegmentCount(), 3u) << "each segment holds exactly one span";
    for (auto* span : spans)
        EXPECT_EQ(heap.Unreserve(span), kSegment);
    EXPECT_EQ(heap.GetSegmentCount(), 0u);
}

TEST_F(LargeObjectsHeapTest, MakesItsSegmentsReadOnlyAndWritableAgain)
{
    // A segment of whole pages that no other memory shares.
    alignas(4096) static std::uint8_t arena[16 * kPage];
    struct ArenaParent : CountingParent {
        void* Reserve(std::size_t) override
        {
            ++reservations;
            return arena;
        }
        std::size_t Unreserve(void*) override
        {
            --reservations;
            return sizeof(arena);
        }
    } parent;
    LargeObjectsHeap heap(&parent, sizeof(arena), 0, false);
    auto* block = static_cast<volatile std::uint8_t*>(heap.Allocate(100));
    ASSERT_NE(block, nullptr);
    *block = 1;
    heap.Protect();
    EXPECT_EQ(*block, 1) << "a protected block can still be read";
    EXPECT_DEATH(*block = 2, "");
    heap.Unprotect();
    *block = 3;
    EXPECT_EQ(*block, 3);
    heap.Unreserve(const_cast<std::uint8_t*>(block));
    EXPECT_EQ(parent.reservations, 0);
}

TEST_F(LargeObjectsHeapTest, StopsTheProcessForSegmentsTooSmall)
{
    EXPECT_ASSERTION(LargeObjectsHeap(nullptr, LargeObjectsHeap::MIN_SEGMENT_SIZE - 1, 0, false),
                     "segmentSize >= MIN_SEGMENT_SIZE");
}

} // namespace
} // namespace zebmm::test
