#include "heap-fixture.h"

#include "zebmm/base/startup.h"
#include "zebmm/base/statistics-registry.h"
#include "zebmm/base/thread-lock-map.h"
#include "zebmm/base/typed-mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zebmm {
namespace {

struct High;
struct Tag;

} // namespace

template <>
struct MutexLevel<High> {
    static constexpr std::int32_t value = 2000;
};

namespace {

// The library is started for the test's life.
class TypedMutexTest : public testing::Test {
protected:
    TypedMutexTest() { Startup::AddInstanceRef(); }
    ~TypedMutexTest() override { Startup::ReleaseInstanceRef(); }

    static TypedMutexBase* Innermost() { return ThreadLockMap::GetInstance()->Innermost(); }
};

TEST_F(TypedMutexTest, TakesAMutexOutOfTheChainWhereverItStands)
{
    // Every order of release of three mutexes locked as A, B, C.
    std::array<int, 3> order{0, 1, 2};
    do {
        std::array<TypedMutex<Tag>, 3> mutexes;
        for (auto& mutex : mutexes)
            mutex.lock();
        std::vector<int> held{0, 1, 2};
        for (const int index : order) {
            mutexes[static_cast<std::size_t>(index)].unlock();
            std::erase(held, index);
            const auto* expected = held.empty() ? nullptr : &mutexes[static_cast<std::size_t>(held.back())];
            ASSERT_EQ(Innermost(), expected) << order[0] << order[1] << order[2];
        }
        // A mutex locked afterwards starts a new chain, not one through the mutexes gone.
        TypedMutex<Tag> later;
        later.lock();
        EXPECT_EQ(Innermost(), &later);
        later.unlock();
        EXPECT_EQ(Innermost(), nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TypedMutexTest, ChangesTheChainOnlyAtTheOutermostLockAndRelease)
{
    TypedMutex<Tag> outer;
    TypedMutex<Tag> inner;
    outer.lock();
    inner.lock();
    outer.lock();
    EXPECT_EQ(Innermost(), &inner);
    outer.unlock();
    EXPECT_TRUE(outer.HasLock());
    inner.unlock();
    EXPECT_EQ(Innermost(), &outer);
    outer.unlock();
    EXPECT_FALSE(outer.HasLock());
    EXPECT_EQ(Innermost(), nullptr);
}

TEST_F(TypedMutexTest, LocksAgainstTheLevelsWithoutComplaint)
{
    TypedMutex<ReadWriteLock> low;
    TypedMutex<High> high;
    DynamicTypedMutex<Tag> dynamic(7);
    EXPECT_EQ(low.GetLevel(), -200);
    EXPECT_EQ(high.GetLevel(), 2000);
    EXPECT_EQ(dynamic.GetLevel(), 7);
    EXPECT_EQ(TypedMutex<Tag>().GetLevel(), -100);
    const std::scoped_lock lock(low, high, dynamic);
    EXPECT_TRUE(high.HasLock());
}

TEST_F(TypedMutexTest, EndsTheChainOfAHookedThreadAtTheDummyMutex)
{
    TypedMutex<Tag> first;
    TypedMutex<Tag> second;
    std::thread([&] {
        Startup::GetInstance()->OnThreadStart();
        auto* root = Innermost();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetLevel(), 1000000000);
        {
            const std::scoped_lock lock(first, second);
            EXPECT_NE(Innermost(), root);
        }
        EXPECT_EQ(Innermost(), root);
        Startup::GetInstance()->OnThreadExit();
        EXPECT_EQ(Innermost(), nullptr);
    }).join();
}

TEST_F(TypedMutexTest, EmptiesEveryChainWhenThreadsLockInAnyOrder)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::array<TypedMutex<Tag>, 4> mutexes;
    // Each count is guarded by the mutex of its index.
    std::array<int, 4> counts{};
    std::array<std::array<int, 4>, kThreads> expected{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < kRounds; ++round) {
                const auto a = random() % 4;
                const auto b = random() % 4;
                const std::scoped_lock lock(mutexes[a], mutexes[b]);
                ++counts[a];
                ++expected[static_cast<std::size_t>(t)][a];
                if (b != a) {
                    ++counts[b];
                    ++expected[static_cast<std::size_t>(t)][b];
                }
            }
            EXPECT_EQ(Innermost(), nullptr);
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t index = 0; index < counts.size(); ++index) {
        int sum = 0;
        for (const auto& mine : expected)
            sum += mine[index];
        EXPECT_EQ(counts[index], sum) << index;
    }
}

TEST(TypedMutex, JustLocksWithoutALockMap)
{
    ASSERT_FALSE(ThreadLockMap::IsInstalled());
    TypedMutex<Tag> mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.HasLock());
    // The library starts while the mutex is held; its release must not look for a chain it never entered.
    Startup::AddInstanceRef();
    mutex.unlock();
    EXPECT_EQ(ThreadLockMap::GetInstance()->Innermost(), nullptr);
    Startup::ReleaseInstanceRef();
}

TEST(HashMap, FindsInsertsAndErasesWithinItsFixedRoom)
{
    auto map = std::make_unique<HashMap<ThreadId, int, ThreadIdHashFunction>>();
    // 64-bit FNV-1a of the bytes 01 00 00 00.
    EXPECT_EQ(ThreadIdHashFunction()(1), 0xad2aca7747985764u);
    for (ThreadId id = 1; id <= map->kCapacity; ++id)
        ASSERT_NE(map->Insert(id, static_cast<int>(id)), map->kNone);
    EXPECT_EQ(map->Insert(5000, 0), map->kNone) << "a full map refuses";
    EXPECT_EQ(map->Value(map->Find(77)), 77);
    map->Erase(77);
    EXPECT_EQ(map->Find(77), map->kNone);
    EXPECT_NE(map->Insert(5000, 5), map->kNone);
    EXPECT_EQ(map->Value(map->Find(5000)), 5);
    EXPECT_EQ(map->Size(), map->kCapacity);
    EXPECT_ASSERTION(map->Erase(77), "key not found in HashMap");
}

TEST(StatisticsRegistry, KeepsTheFirstOfANameAndForgetsAStatisticEverywhere)
{
    CounterStatistic first("first");
    CounterStatistic second("second");
    StatisticsRegistry registry;
    registry.Register("a", &first);
    registry.Register("a", &second);
    registry.Register("b", &second);
    registry.Register("c", &second);
    EXPECT_EQ(registry.Find("a"), &first);
    registry.Unregister(&second);
    EXPECT_EQ(registry.Find("b"), nullptr);
    EXPECT_EQ(registry.Find("c"), nullptr);
    EXPECT_EQ(registry.Find("a"), &first);
}

} // namespace
} // namespace zebmm
