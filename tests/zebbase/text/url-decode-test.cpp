/*
 * Decodes percent escapes with hex digits of either case; an incomplete or invalid escape stays as
 * it is, and so does a plus sign.
 */
#include "zebbase/text/url-decode.h"

#include <gtest/gtest.h>

namespace zebbase {
namespace {

TEST(UrlDecode, DecodesPercentEscapesAndKeepsBadOnes)
{
    // In `%%41` the first percent sign is kept and decoding resumes at the second.
    const struct {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"p%40ss%3Aw%3ad", "p@ss:w:d"},
        {"%00x", std::string("\0x", 2)},
        {"%", "%"},
        {"a%4", "a%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"100%", "100%"},
        {"%G1", "%G1"},
        {"a+b", "a+b"},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(UrlDecode(text), decoded) << text;
}

} // namespace
} // namespace zebbase
