// Slot sets: each slot is handed to one holder at a time, a full set leaves objects to the allocator, and a slot given
// back serves the next object.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "comkit/slots.h"

namespace {

TEST(Slots, ASetHandsOutEachSlotOnceAndRefusesWhatIsNotItsOwn)
{
    static comkit::SlotSet<24, 8, 4> set;
    std::set<void*> taken;
    for (int i = 0; i < 4; ++i) {
        void* slot = set.Take();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 8, 0u);
        taken.insert(slot);
    }
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_EQ(set.Take(), nullptr) << "all are taken";

    int outside = 0;
    EXPECT_FALSE(set.GiveBack(&outside));
    EXPECT_EQ(set.Take(), nullptr) << "a refused block is no slot";

    void* back = *taken.begin();
    EXPECT_TRUE(set.GiveBack(back));
    EXPECT_EQ(set.Take(), back);
    EXPECT_EQ(set.Take(), nullptr);
}

struct Pooled : comkit::SlotAllocated<Pooled, 8> {
    std::uint64_t value = 0;
};

TEST(Slots, AFullSetLeavesObjectsToTheAllocatorAndAReleasedSlotServesTheNext)
{
    std::vector<std::unique_ptr<Pooled>> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<Pooled>());
        held.back()->value = static_cast<std::uint64_t>(i);
    }
    std::set<Pooled*> addresses;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->value, static_cast<std::uint64_t>(i));
        addresses.insert(held[static_cast<std::size_t>(i)].get());
    }
    EXPECT_EQ(addresses.size(), 20u) << "each object has memory of its own, in a slot or not";

    Pooled* const inSlot = held[3].get();
    held[15].reset(); // back to the allocator, not into the set
    held[3].reset();
    const auto next = std::make_unique<Pooled>();
    EXPECT_EQ(next.get(), inSlot);
}

// Threads take and give back slots of a small set as fast as they can; each marks its slot while it holds it, and
// finds its own mark there when it gives it back.
TEST(Slots, ThreadsNeverHoldTheSameSlot)
{
    static comkit::SlotSet<sizeof(std::atomic<std::uint64_t>), alignof(std::atomic<std::uint64_t>), 3> set;
    constexpr int kThreads = 4, kRounds = 200'000;
    std::atomic<int> shared{0}, empty{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* slot = set.Take();
                if (!slot) {
                    empty.fetch_add(1);
                    continue;
                }
                auto* mark = new (slot) std::atomic<std::uint64_t>(0);
                mark->store(static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(i));
                std::this_thread::yield();
                if (mark->load() != (static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(i)))
                    shared.fetch_add(1);
                set.GiveBack(slot);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.load(), 0);
    EXPECT_GT(empty.load(), 0) << "four threads for three slots: some found none";
}

} // namespace
