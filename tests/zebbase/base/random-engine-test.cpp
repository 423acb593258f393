#include "zebbase/base/random-engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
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

// Keeps what a child process wrote to standard error.
class Capture : public testing::MatcherInterface<const std::string&> {
public:
    explicit Capture(std::string& output) : m_output(output) {}
    bool MatchAndExplain(const std::string& output, testing::MatchResultListener*) const override
    {
        m_output = output;
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "anything"; }

private:
    std::string& m_output;
};

// Hosts started together must not send the same identifiers and nonces. Each child is a fresh process of this
// program, started within moments of the other.
TEST(SharedRandomDeathTest, ProcessesStartedTogetherDrawDifferently)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string draws[2];
    for (std::string& output : draws) {
        EXPECT_EXIT(
            {
                for (int i = 0; i < 4; ++i)
                    std::fprintf(stderr, "%u ", SharedRandom::Uniform(0, UINT32_MAX));
                std::exit(0);
            },
            testing::ExitedWithCode(0), testing::MakeMatcher(new Capture(output)));
    }
    EXPECT_FALSE(draws[0].empty());
    EXPECT_NE(draws[0], draws[1]);
}

} // namespace
} // namespace zebbase
