/*
 * Checks a singleton that the first reference constructs and the last release destroys, with
 * static counters in the class recording both events. The steps build on one another, since the
 * instance and its counters are shared by the whole process.
 */
#include "zebbase/base/singleton-traits.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zebbase {
namespace {

struct Counted : SingletonTraits<Counted> {
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    static inline int constructed = 0;
    static inline int destroyed = 0;
};

struct IService : SingletonTraits<IService> {
    virtual ~IService() = default;
    virtual int Answer() = 0;
};
struct Service : IService {
    int Answer() override { return 42; }
};

TEST(SingletonTraits, LivesWhileReferenced)
{
    EXPECT_FALSE(Counted::IsInstalled());
    EXPECT_EQ(Counted::GetInstance(), nullptr);
    std::vector<std::thread> threads;
    // Eight threads compete for the first reference, yet one construction may result.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { Counted::AddInstanceRef(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_EQ(*Counted::InstanceRefCount(), 8);
    // Seven of the eight references go; the instance must survive until the last.
    for (int i = 0; i < 7; ++i)
        Counted::ReleaseInstanceRef();
    EXPECT_TRUE(Counted::IsInstalled());
    EXPECT_EQ(Counted::destroyed, 0);
    Counted::ReleaseInstanceRef();
    EXPECT_FALSE(Counted::IsInstalled());
    EXPECT_EQ(Counted::GetInstance(), nullptr);
    EXPECT_EQ(Counted::destroyed, 1);
    Counted::ReleaseInstanceRef();
    EXPECT_EQ(*Counted::InstanceRefCount(), 0) << "a release too many changes nothing";

    Counted::AddInstanceRef();
    EXPECT_EQ(Counted::constructed, 2) << "a new first reference constructs again";
    Counted::ReleaseInstanceRef();

    // IService is abstract, so the call names the class to construct, while access goes through
    // the interface.
    IService::AddInstanceRef<Service>();
    EXPECT_EQ(IService::GetInstance()->Answer(), 42);
    IService::ReleaseInstanceRef();
    EXPECT_FALSE(IService::IsInstalled());
}

} // namespace
} // namespace zebbase
