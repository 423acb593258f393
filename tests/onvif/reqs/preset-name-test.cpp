/*
 * Checks that PresetName reads and writes the text form of a preset, a fixed prefix with a number
 * and an optional name, and that the two directions agree. Text outside the scheme must be refused
 * as a whole.
 */
#include "onvif/reqs/preset-name.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

TEST(PresetName, ParsesOnlyTheWholeSchemeWithANumberThatFits)
{
    // The first underscore ends the number and the rest is the name, so "12_a_b" gives 12 and
    // "a_b". 4294967295 is the largest index; one more is refused, and so is 2^64, which would
    // wrap to 0 in 64 bits. Line breaks in a name are refused too.
    const struct {
        const wchar_t* text;
        bool parsed;
        std::uint32_t index;
        const wchar_t* name;
    } cases[] = {
        {L"Ombravel12", true, 12, L""},
        {L"Ombravel12_Door", true, 12, L"Door"},
        {L"Ombravel12_a_b", true, 12, L"a_b"},
        {L"Ombravel12_", true, 12, L""},
        {L"Ombravel007", true, 7, L""},
        {L"Ombravel4294967295", true, 4294967295u, L""},
        {L"Ombravel2147483648_x", true, 2147483648u, L"x"},
        {L"Ombravel4294967296", false, 0, L""},
        {L"Ombravel18446744073709551616", false, 0, L""},
        {L"Ombravel", false, 0, L""},
        {L"ombravel12", false, 0, L""},
        {L"Ombravel12x", false, 0, L""},
        {L"XOmbravel12", false, 0, L""},
        {L"Ombravel-3", false, 0, L""},
        {L"Ombravel+3", false, 0, L""},
        {L"", false, 0, L""},
        {L"Ombravel3_a\nb", false, 0, L""},
        {L"Ombravel3_a\u2028b", false, 0, L""},
    };
    for (const auto& c : cases) {
        // The object starts with values that no case uses, which shows that a failed Parse()
        // leaves both fields as they were.
        PresetName preset(99, L"before");
        EXPECT_EQ(preset.Parse(c.text), c.parsed) << c.text;
        EXPECT_EQ(preset.GetIndex(), c.parsed ? c.index : 99u) << c.text;
        EXPECT_EQ(preset.GetName(), c.parsed ? c.name : L"before") << c.text;
    }
}

TEST(PresetName, WritesWhatItParsesBack)
{
    // An empty name is written without the underscore. Forms such as "Ombravel007" are read but
    // not written.
    const struct {
        std::uint32_t index;
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {
        {5, L"", L"Ombravel5"},
        {5, L"Gate", L"Ombravel5_Gate"},
        {0, L"", L"Ombravel0"},
        {4294967295u, L"", L"Ombravel4294967295"},
    };
    for (const auto& [index, name, text] : cases) {
        std::wstring written;
        EXPECT_TRUE(PresetName(index, name).ToString(written));
        EXPECT_EQ(written, text);
        PresetName read;
        ASSERT_TRUE(read.Parse(written)) << written;
        EXPECT_EQ(read.GetIndex(), index) << "a number from 2^31 up is found again";
        EXPECT_EQ(read.GetName(), name);
    }
}

} // namespace
} // namespace ONVIF
