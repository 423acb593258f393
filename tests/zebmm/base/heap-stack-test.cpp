/*
 * Tests the per-thread stack of current heaps, which PushHeap, PopHeap and HeapScope change and
 * the manager's GetCurrentHeap reads. It also covers the counted start-up that installs the
 * manager, and its absence before that. The last test drives both real heaps from several threads,
 * then frees what is left from other threads and expects every gauge to return to zero.
 */
#include "heap-fixture.h"

#include "zebmm/base/global-heap-sized.h"
#include "zebmm/base/heap-stack-manager.h"

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace zebmm::test {
namespace {

class HeapStackTest : public HeapTest {
protected:
    // Valid only while the library is started, which the fixture's constructor sees to. Being
    // static, it can be called from thread lambdas that capture nothing.
    static HeapStackManager& Manager()
    {
        return *static_cast<HeapStackManager*>(zebbase::IHeapStackManager::GetInstance());
    }
};

TEST_F(HeapStackTest, CountsPushesBeyondItsDepthWithoutAHeap)
{
    // Two heaps take turns so that being off by one level shows as the wrong pointer.
    CountingParent heaps[2];
    for (int i = 1; i <= 130; ++i) {
        IHeap::PushHeap(&heaps[i % 2]);
        // Levels 1 to 127 hold a heap: level 127 gives heaps[1], level 128 gives null.
        EXPECT_EQ(Manager().GetCurrentHeap(), i < 128 ? &heaps[i % 2] : nullptr) << i;
    }
    // Pushes 128 to 130 stored no heap but must still be counted. Otherwise the first pop here
    // would already remove level 127.
    for (int i = 130; i >= 1; --i) {
        EXPECT_EQ(Manager().GetCurrentHeap(), i < 128 ? &heaps[i % 2] : nullptr) << i;
        IHeap::PopHeap();
    }
    EXPECT_FALSE(Manager().HasStack());
    IHeap::PopHeap();
    EXPECT_FALSE(Manager().HasStack()) << "a pop too many changes nothing";
    // Had the extra pop taken the depth below zero, this push would not become the current heap.
    IHeap::PushHeap(&heaps[0]);
    EXPECT_EQ(Manager().GetCurrentHeap(), &heaps[0]);
    IHeap::PopHeap();
}

TEST_F(HeapStackTest, GivesEachThreadItsOwnStack)
{
    CountingParent mine;
    const HeapScope scope(&mine);
    EXPECT_EQ(Manager().GetCurrentHeap(), &mine);
    std::thread([] {
        EXPECT_EQ(Manager().GetCurrentHeap(), nullptr);
        // A null heap still takes up a level: the thread has a stack, yet no current heap.
        const HeapScope standard(nullptr);
        EXPECT_TRUE(Manager().HasStack());
        EXPECT_EQ(Manager().GetCurrentHeap(), nullptr);
    }).join();
    EXPECT_EQ(Manager().GetCurrentHeap(), &mine);
}

TEST(HeapStack, PushesNothingBeforeStartUp)
{
    // Uses no fixture, since that would start the library. Without a manager, pushing null is
    // accepted and does nothing, while pushing a real heap fails an assertion.
    ASSERT_FALSE(zebbase::IHeapStackManager::IsInstalled());
    IHeap::PushHeap(nullptr);
    IHeap::PopHeap();
    {
        const HeapScope scope(nullptr);
    }
    CountingParent heap;
    EXPECT_ASSERTION(IHeap::PushHeap(&heap), "No heap manager installed when pushing heap");
}

TEST(HeapStack, RaisesOnlyTheCountsOnASecondStart)
{
    // Starts and releases must pair up: the manager stays until the second release.
    Startup::AddInstanceRef();
    auto* first = zebbase::IHeapStackManager::GetInstance();
    Startup::AddInstanceRef();
    EXPECT_EQ(zebbase::IHeapStackManager::GetInstance(), first);
    Startup::ReleaseInstanceRef();
    EXPECT_TRUE(zebbase::IHeapStackManager::IsInstalled());
    Startup::ReleaseInstanceRef();
    EXPECT_FALSE(zebbase::IHeapStackManager::IsInstalled());
}

// Random blocks on several threads, freed on a thread other than the one that made them when it falls so.
TEST_F(HeapStackTest, KeepsBlocksOfManyThreadsAlignedDisjointAndIntact)
{
    auto* segment = CreateSegmentHeap();
    auto* standard = CreateDefaultHeap(segment);
    struct Block {
        std::uint8_t* data;
        std::size_t size;
        std::uint8_t fill;
    };
    constexpr int kThreads = 6;
    std::vector<std::vector<Block>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Seeding with the thread's number repeats each thread's sequence of sizes and frees,
            // though not how the threads interleave.
            std::mt19937 random(static_cast<unsigned>(t));
            const HeapScope scope(standard);
            std::vector<Block> live;
            for (int round = 0; round < 4000; ++round) {
                // About a third of the rounds free a block and the rest make one, so each thread
                // ends with roughly 1,300 live blocks.
                if (!live.empty() && random() % 3 == 0) {
                    const auto index = random() % live.size();
                    const auto block = live[index];
                    for (std::size_t i = 0; i < block.size; ++i)
                        ASSERT_EQ(block.data[i], block.fill) << "a block was overwritten";
                    IHeapPage::FindAttachedHeap(block.data)->Deallocate(block.data);
                    // The last entry fills the gap, which avoids shifting the list. The block was
                    // copied above because this overwrites its entry.
                    live[index] = live.back();
                    live.pop_back();
                    continue;
                }
                // One request in eight ranges up to 39,999 bytes, the others up to 2,099. Zero can
                // occur and must still give an aligned, non-null block.
                const std::size_t size = random() % 8 == 0 ? random() % 40000 : random() % 2100;
                auto* data = static_cast<std::uint8_t*>(Manager().GetCurrentHeap()->Allocate(size));
                ASSERT_NE(data, nullptr);
                ASSERT_EQ(Address(data) % 16, 0u) << size;
                const auto fill = static_cast<std::uint8_t>(random());
                std::memset(data, fill, size);
                live.push_back({data, size, fill});
            }
            // Needs no lock: the outer vector has its full size already, and each thread writes
            // only its own element.
            kept[static_cast<std::size_t>(t)] = std::move(live);
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<Block> all;
    for (const auto& live : kept)
        all.insert(all.end(), live.begin(), live.end());
    std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.data < b.data; });
    // Once sorted by address, comparing neighbours is enough. Blocks may touch: 100 bytes at
    // 0x1000 allow the next at 0x1064.
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_LE(Address(all[i - 1].data) + all[i - 1].size, Address(all[i].data)) << "blocks overlap";
    // What a thread left is freed by its neighbour.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread 5 wraps round to the list of thread 0, so each list has exactly one reader.
            // These threads push no heap, as the block's address alone leads to its owner.
            for (const auto& block : kept[static_cast<std::size_t>((t + 1) % kThreads)]) {
                for (std::size_t i = 0; i < block.size; ++i)
                    ASSERT_EQ(block.data[i], block.fill);
                IHeapPage::FindAttachedHeap(block.data)->Deallocate(block.data);
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(standard->GetAllocationCount(), 0u);
    EXPECT_EQ(standard->GetAllocatedMemory(), 0u);
    EXPECT_EQ(standard->LargeObjects().Get(), 0);
    for (std::size_t size = 0; size < 1024; ++size)
        ASSERT_EQ(standard->Objects().Get(size), 0u) << size;
    // Cleanup can hand back the spans only now that no block is alive.
    ASSERT_TRUE(standard->Cleanup());
    EXPECT_EQ(standard->GetCommitedMemory(), 0u);
    EXPECT_EQ(segment->ChildReservations().Get(), 0);
    EXPECT_EQ(segment->GetReservedMemory(), 0u);
    // The segment heap's total is read between the two calls, after its child is gone and while it
    // still exists itself.
    standard->Destroy();
    EXPECT_EQ(segment->GetCommitedMemory(), 0u) << "every chunk went back to the platform";
    segment->Destroy();
}

} // namespace
} // namespace zebmm::test
