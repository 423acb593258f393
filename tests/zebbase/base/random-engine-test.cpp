#include "zebbase/base/random-engine.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace zebbase {
namespace {

TEST(SharedRandom, DrawsFromOneEngineOnManyThreads)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<uint32_t>> draws(4);
    for (auto& mine : draws)
        threads.emplace_back([&mine] {
            for (int i = 0; i < 1000; ++i)
                mine.push_back(SharedRandom::Uniform(50, 250));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<uint32_t> seen;
    for (const auto& mine : draws)
        for (const uint32_t value : mine) {
            EXPECT_GE(value, 50u);
            EXPECT_LE(value, 250u);
            seen.insert(value);
        }
    EXPECT_EQ(seen.size(), 201u) << "4000 draws cover the range";
    EXPECT_NE(draws[0], draws[1]);
}

} // namespace
} // namespace zebbase
