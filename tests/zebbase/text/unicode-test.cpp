/*
 * Converts between UTF-8 and wide strings of UTF-16 units. The two directions fail differently:
 * `Utf8ToWide` returns an empty string for bad input, `WideToUtf8` throws `std::range_error`.
 */
#include "zebbase/text/unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace zebbase {
namespace {

TEST(Unicode, ConvertsUtf8ToUtf16AndBack)
{
    // Surrogates are built from numbers because a universal character name may not denote one.
    // U+1F3A5 less 0x10000 is 0xF3A5, whose upper ten bits give D83C and lower ten DFA5.
    const struct {
        const char* utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe2\x82\xac", L"\u20ac"},
        {"\xf0\x9f\x8e\xa5", std::wstring{wchar_t(0xD83C), wchar_t(0xDFA5)}},
        {"\xef\xbf\xbf", L"\uffff"},
        {"\xf4\x8f\xbf\xbf", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToWide(utf8), utf16) << utf8;
        EXPECT_EQ(WideToUtf8(utf16), utf8) << utf8;
    }
}

TEST(Unicode, GivesNothingForTextThatIsNotUtf8)
{
    // In turn: a stray continuation byte, a cut sequence, two overlong forms, an encoded
    // surrogate, a value above U+10FFFF, a five-byte form, a lead byte without its continuation,
    // and a bad byte after good text, which discards the good part too.
    for (const char* bad : {"\x80", "a\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xf8\x88\x80\x80\x80", "\xc3\x28", "ok\xff"})
        EXPECT_EQ(Utf8ToWide(bad), L"") << bad;
    EXPECT_EQ(Utf8ToWide(nullptr), L"");
}

TEST(Unicode, RefusesWideTextWithoutUtf8Form)
{
    EXPECT_THROW(WideToUtf8(std::wstring{wchar_t(0xD800)}), std::range_error);
    EXPECT_THROW(WideToUtf8(std::wstring{wchar_t(0xD800), L'a'}), std::range_error);
    EXPECT_THROW(WideToUtf8(std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}), std::range_error);
}

TEST(Unicode, StaysInBoundsOnTruncatedAndRandomBytes)
{
    std::mt19937 random(7);
    const std::string valid = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa5z";
    for (size_t length = 0; length <= valid.size(); ++length) {
        const std::string cut = valid.substr(0, length);
        const std::wstring wide = Utf8ToWide(cut.c_str());
        // An empty result means either bad or empty input, so there is nothing to convert back.
        if (!wide.empty()) {
            EXPECT_EQ(WideToUtf8(wide), cut);
        }
    }
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 16, '\0');
        // Zero is left out because the text is passed as a C string and would end there.
        for (char& byte : bytes)
            byte = static_cast<char>(random() % 255 + 1);
        const std::wstring wide = Utf8ToWide(bytes.c_str());
        if (!wide.empty()) {
            EXPECT_EQ(WideToUtf8(wide), bytes) << "valid text comes back unchanged";
        }
    }
}

} // namespace
} // namespace zebbase
