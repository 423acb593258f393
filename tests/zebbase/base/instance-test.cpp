/*
 * Checks three base classes that keep count of objects: numbers given out per class, a tally of
 * live objects, and an intrusive reference count that deletes its object. The first two take the
 * derived class as template argument, which gives each class a counter of its own.
 */
#include "zebbase/base/instance-id.h"
#include "zebbase/base/instance-trackable.h"
#include "zebmm/base/reference-counted-class.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zebbase {
namespace {

struct Connection : InstanceID<Connection> {};
struct Transaction : InstanceID<Transaction> {};

TEST(InstanceID, NumbersTheObjectsOfEachClassFromZero)
{
    // The literal numbers below need these to be the first objects of their class in the process.
    const Connection first, second;
    const Transaction other;
    const Connection copy(first);
    EXPECT_EQ(first.GetInstanceID(), 0);
    EXPECT_EQ(second.GetInstanceID(), 1);
    EXPECT_EQ(other.GetInstanceID(), 0);
    EXPECT_EQ(copy.GetInstanceID(), 2) << "a copy is a new object";
}

struct Tracked : InstanceTrackable<Tracked> {
    explicit Tracked(bool fail = false)
    {
        if (fail)
            throw std::runtime_error("construction failed");
    }
};

TEST(InstanceTrackable, CountsTheLiveObjects)
{
    EXPECT_EQ(Tracked::GetLiveInstances(), 0);
    {
        const Tracked a;
        auto b = std::make_unique<Tracked>();
        const Tracked c(*b);
        EXPECT_EQ(Tracked::GetLiveInstances(), 3);
        b.reset();
        EXPECT_EQ(Tracked::GetLiveInstances(), 2);
        // The base is already built when the constructor body throws, so its destructor runs and
        // takes the count back to 2.
        EXPECT_THROW(Tracked(true), std::runtime_error);
        EXPECT_EQ(Tracked::GetLiveInstances(), 2) << "a failed construction is not counted";
    }
    EXPECT_EQ(Tracked::GetLiveInstances(), 0);
}

struct Shared : zebmm::ReferenceCountedClass<> {
    explicit Shared(std::atomic<int>& deleted) : m_deleted(deleted) {}
    ~Shared() override { ++m_deleted; }
    // A reference to the test's counter, which must outlive the object because the destructor
    // writes to it.
    std::atomic<int>& m_deleted;
};

// Threads share a record by plain pointer, as queued events do; the last release deletes it, once.
TEST(ReferenceCountedClass, DeletesTheObjectWithItsLastReference)
{
    std::atomic<int> deleted{0};
    auto* shared = new Shared(deleted);
    // A new object starts at zero references, so its creator has to take the first one.
    EXPECT_EQ(shared->AddRef(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Taken before the thread starts, so the thread owns a reference from its first step and
        // gives it up at its end.
        shared->AddRef();
        threads.emplace_back([shared] {
            for (int i = 0; i < 1000; ++i) {
                shared->AddRef();
                shared->Release();
            }
            shared->Release();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(deleted, 0);
    // The four threads gave back all they took; the creator's reference is left.
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

} // namespace
} // namespace zebbase
