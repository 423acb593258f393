#include "zebbase/base/instance-id.h"
#include "zebbase/base/instance-trackable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zebbase {
namespace {

struct Connection : InstanceID<Connection> {};
struct Transaction : InstanceID<Transaction> {};

TEST(InstanceID, NumbersTheObjectsOfEachClassFromZero)
{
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
        EXPECT_THROW(Tracked(true), std::runtime_error);
        EXPECT_EQ(Tracked::GetLiveInstances(), 2) << "a failed construction is not counted";
    }
    EXPECT_EQ(Tracked::GetLiveInstances(), 0);
}

} // namespace
} // namespace zebbase
