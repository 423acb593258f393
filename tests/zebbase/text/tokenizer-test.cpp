/*
 * Splits text at registered delimiters and checks the list of splits that comes back. The list is
 * grouped by delimiter, in the order they were added, and not by place in the text.
 */
#include "zebbase/text/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zebbase {
namespace {

std::vector<std::pair<uint64_t, uint64_t>> Items(const Tokenizer::Splits& splits)
{
    std::vector<std::pair<uint64_t, uint64_t>> items;
    for (const auto& split : splits)
        items.emplace_back(split.delimiter, split.position);
    return items;
}

TEST(Tokenizer, GroupsSplitsByDelimiter)
{
    Tokenizer tokenizer;
    const std::string text = "a b\r\nc d\r\n";
    EXPECT_TRUE(tokenizer.Split(text.data(), text.size()).Empty()) << "no delimiter";

    tokenizer.AddDelimiter('\n');
    tokenizer.AddDelimiter(' ');
    using Items = std::vector<std::pair<uint64_t, uint64_t>>;
    // A position is the index just after the delimiter: the first newline is at 4 and gives 5. The
    // local alias hides the function `Items`, hence the qualified call.
    EXPECT_EQ(zebbase::Items(tokenizer.Split(text.data(), text.size())), (Items{{0, 5}, {0, 10}, {1, 2}, {1, 7}}));
    for (const auto& delimiter : tokenizer.m_delimiters)
        EXPECT_EQ(delimiter.matches, 0u) << "the scratch counter is reset";

    const std::string spaces(9, ' ');
    const auto splits = tokenizer.Split(spaces.data(), spaces.size());
    EXPECT_EQ(splits.Size(), 9u) << "splits beyond the queue's cells";
    EXPECT_EQ(zebbase::Items(splits).back(), (std::pair<uint64_t, uint64_t>{1, 9}));

    Tokenizer::Splits out;
    // The base is added to the positions found: the space at index 1 gives 100 + 2.
    tokenizer.m_positionBase = 100;
    tokenizer.Scan("x y", 3, out);
    EXPECT_EQ(zebbase::Items(out), (Items{{1, 102}}));
    EXPECT_TRUE(tokenizer.Split("", 0).Empty());
}

} // namespace
} // namespace zebbase
