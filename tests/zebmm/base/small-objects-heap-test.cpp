#include "heap-fixture.h"

#include "zebmm/base/large-objects-heap.h"
#include "zebmm/base/small-objects-heap.h"

#include <vector>

namespace zebmm::test {
namespace {

// A small-object heap over a large-object heap, whose frees report their sizes to the counting parent.
class SmallObjectsHeapTest : public HeapTest {
protected:
    ~SmallObjectsHeapTest() override { heap.Cleanup(); }

    CountingParent parent;
    LargeObjectsHeap pages{&parent, 0x7fffa0, 0, false};
    SmallObjectsHeap heap{&pages};

    void Free(void* block) { IHeapPage::FindAttachedHeap(block)->Deallocate(block); }
    FixSizeHeapPage* PageOf(void* block) { return static_cast<FixSizeHeapPage*>(IHeapPage::FindAttachedHeap(block)); }
};

TEST_F(SmallObjectsHeapTest, ServesEachSizeFromAnAlignedSlotOfItsClass)
{
    const struct {
        std::size_t size;
        std::size_t slot;
    } cases[] = {{0, 16},  {1, 16},    {16, 16},   {17, 32},   {20, 32},    {33, 48},
                 {49, 80}, {100, 128}, {129, 256}, {257, 768}, {769, 2024}, {2024, 2024}};
    for (const auto& [size, slot] : cases) {
        void* block = heap.Allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % 16, 0u) << size;
        EXPECT_EQ(PageOf(block)->GetSlotSize(), slot) << size;
        Free(block);
    }
}

TEST_F(SmallObjectsHeapTest, ReportsTheExactSizeOfEveryFree)
{
    for (const auto slot : SmallObjectsHeap::kClassSizes)
        for (const auto size : {slot - 2, slot - 1, slot}) {
            parent.freed = 0;
            void* block = heap.Allocate(size);
            std::memset(block, 0xff, size);
            Free(block);
            EXPECT_EQ(parent.freed, size) << "slot " << slot;
        }
}

TEST_F(SmallObjectsHeapTest, FillsAPageBeforeTakingTheNext)
{
    void* first = heap.Allocate(16);
    const auto capacity = PageOf(first)->GetCapacity();
    EXPECT_GE(capacity, 240u);
    std::vector<void*> blocks{first};
    for (std::uint32_t i = 1; i < capacity; ++i) {
        blocks.push_back(heap.Allocate(16));
        ASSERT_EQ(PageOf(blocks.back()), PageOf(first));
    }
    EXPECT_GT(Address(first), Address(blocks.back())) << "the highest slot is taken first";
    void* second = heap.Allocate(16);
    EXPECT_NE(PageOf(second), PageOf(first));
    EXPECT_EQ(heap.GetPageCount(0), 2u);

    // The full page regains a slot and goes to the end of the ring: the next block still comes from the second page.
    Free(blocks[10]);
    blocks[10] = heap.Allocate(16);
    EXPECT_EQ(PageOf(blocks[10]), PageOf(second));
    blocks.push_back(second);
    for (auto* block : blocks)
        Free(block);
}

TEST(SmallObjectsHeap, KeepsOnlyThePagesWithLiveSlotsInCleanup)
{
    Startup::AddInstanceRef();
    // A heap that keeps a live block may not be destroyed, so this one stays until the process ends.
    auto* parent = new CountingParent;
    auto* pages = new LargeObjectsHeap(parent, 0x7fffa0, 0, false);
    auto* heap = new SmallObjectsHeap(pages);
    const auto free = [](void* block) { IHeapPage::FindAttachedHeap(block)->Deallocate(block); };
    void* live = heap->Allocate(48);
    for (const std::size_t size : {16, 100, 700})
        free(heap->Allocate(size));
    EXPECT_EQ(parent->reservations, 1);
    EXPECT_FALSE(heap->Cleanup());
    EXPECT_EQ(heap->GetPageCount(SmallObjectsHeap::ClassOf(48)), 1u);
    EXPECT_EQ(heap->GetPageCount(SmallObjectsHeap::ClassOf(16)), 0u);
    EXPECT_EQ(pages->GetLiveBlockCount(), 1u) << "the empty pages went back to their source";
    EXPECT_TRUE(IHeapPage::IsValidPage(IHeapPage::PageOf(live)));
    EXPECT_ASSERTION(free(live), "m_shutdown") << "a page that was shut down takes no free";
}

TEST_F(SmallObjectsHeapTest, ReturnsEveryPageWhenAllIsFree)
{
    std::vector<void*> blocks;
    for (std::size_t size = 0; size <= SmallObjectsHeap::kLargestSize; size += 7)
        blocks.push_back(heap.Allocate(size));
    for (auto* block : blocks)
        Free(block);
    EXPECT_TRUE(heap.Cleanup());
    EXPECT_TRUE(pages.Cleanup());
    EXPECT_EQ(parent.reservations, 0);
}

} // namespace
} // namespace zebmm::test
