/*
 * Checks a first-in, first-out queue that holds items in a fixed number of inline cells and the
 * overflow in a list. The tests work around that boundary: pushes past four items, pops that free
 * cells while the list is in use, and moves of a queue that spans both. Items of unique_ptr prove
 * that nothing is copied, and shared_ptr counts show a lost or doubled destruction.
 */
#include "zebbase/base/inline-queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zebbase {
namespace {

template <typename Queue>
std::vector<int> Contents(const Queue& queue)
{
    std::vector<int> items;
    for (const auto& item : queue)
        items.push_back(*item);
    return items;
}

using Queue = InlineQueue<std::unique_ptr<int>, 4>;

TEST(InlineQueue, KeepsTheOrderOfArrivalAcrossCellsAndList)
{
    Queue queue;
    for (int i = 1; i <= 6; ++i)
        queue.PushBack(std::make_unique<int>(i));
    // Items 1 to 4 took the cells, 5 and 6 the list; two pops leave 3 and 4 in cells.
    queue.PopFront();
    queue.PopFront();
    EXPECT_EQ(queue.CellsInUse(), 2u);
    // In a free cell, 7 would come out before 5 and 6.
    queue.PushBack(std::make_unique<int>(7));
    EXPECT_EQ(queue.CellsInUse(), 2u) << "item 7 goes to the list though cells are free";
    EXPECT_EQ(Contents(queue), (std::vector<int>{3, 4, 5, 6, 7}));
    std::vector<int> popped;
    while (!queue.Empty()) {
        popped.push_back(*queue.Front());
        queue.PopFront();
    }
    EXPECT_EQ(popped, (std::vector<int>{3, 4, 5, 6, 7}));
    queue.EmplaceBack(std::make_unique<int>(8));
    EXPECT_EQ(queue.CellsInUse(), 1u) << "an empty queue uses its cells again";

    InlineQueue<int, 4> small;
    for (int i = 0; i < 3; ++i)
        small.PushBack(i);
    for (int i = 0; i < 3; ++i)
        small.PopFront();
    small.EmplaceBack() = 9;
    EXPECT_EQ(small.CellsInUse(), 1u);
    EXPECT_EQ(small.Front(), 9);
}

TEST(InlineQueue, MovesItsItemsAndLeavesTheSourceEmpty)
{
    Queue source;
    for (int i = 1; i <= 6; ++i)
        source.PushBack(std::make_unique<int>(i));
    source.PopFront();
    Queue moved(std::move(source));
    EXPECT_EQ(Contents(moved), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(source.Empty());
    source.PushBack(std::make_unique<int>(10));
    EXPECT_EQ(Contents(source), (std::vector<int>{10}));

    Queue target;
    target.PushBack(std::make_unique<int>(99));
    // Six items in all, so the assignment must drop old ones from both cells and list.
    for (int i = 0; i < 5; ++i)
        target.PushBack(std::make_unique<int>(100 + i));
    target = std::move(moved);
    EXPECT_EQ(Contents(target), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(moved.Empty());

    Queue& self = target;
    // A move onto itself must not clear the items first.
    target = std::move(self);
    EXPECT_EQ(Contents(target), (std::vector<int>{2, 3, 4, 5, 6}));

    target.Clear();
    EXPECT_TRUE(target.Empty()) << "destroying every cell forgets the list too";
    target.PushBack(std::make_unique<int>(1));
    EXPECT_EQ(target.CellsInUse(), 1u);
}

TEST(InlineQueue, DestroysEveryItemOnce)
{
    auto counter = std::make_shared<int>(0);
    {
        InlineQueue<std::shared_ptr<int>, 4> queue;
        for (int i = 0; i < 7; ++i)
            queue.PushBack(counter);
        queue.PopFront();
        // Seven pushed copies and the local pointer make 8, less the popped one.
        EXPECT_EQ(counter.use_count(), 7);
        InlineQueue<std::shared_ptr<int>, 4> other(std::move(queue));
        // Moving hands the references over, so the count stays.
        EXPECT_EQ(counter.use_count(), 7);
    }
    EXPECT_EQ(counter.use_count(), 1);
}

} // namespace
} // namespace zebbase
