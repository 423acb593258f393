#include "zebbase/text/base64.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Base64, MatchesTheVectorsOfRfc4648)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text) << bytes;
        EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
}

TEST(Base64, MatchesOpensslAroundTheBlockBorders)
{
    std::string data;
    for (int i = 0; i < 130; ++i)
        data += static_cast<char>(255 - i * 13);
    const test::TempFolder folder;
    test::WriteFile(folder.Path("data"), data);
    std::string command, ours;
    for (const int length : {1, 2, 3, 55, 56, 57, 63, 64, 65, 119, 120, 121, 130}) {
        command += "head -c " + std::to_string(length) + " " + test::Quoted(folder.Path("data")) +
                   " | openssl base64 -A; echo; ";
        const std::string bytes = data.substr(0, static_cast<size_t>(length));
        ours += Base64Encode(bytes) + "\n";
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(ours, test::Shell(command));
}

TEST(Base64, DecodesWhatPeersSend)
{
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"YW\r\nJj", "abc"},   // line breaks anywhere
        {"YQ==", "a"},         //
        {"YWI", "ab"},         // an unpadded tail of three
        {"YQ", "a"},           // and of two
        {"Y", ""},             // a single character carries no byte
        {"YW=Jj", "a"},        // stops at the first "="
        {"=YWJj", ""},         //
        {"Y W*J\x80j", "abc"}, // bytes outside the alphabet are skipped
        {std::string("Z2QJE\0Z2", 8), std::string("gd\t\x11\x9d", 5)},
        {"////", "\xff\xff\xff"}, //
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Base64, StaysInBoundsOnTruncatedAndRandomBytes)
{
    std::mt19937 random(11);
    const std::string text = Base64Encode("parameter sets of SDP");
    for (size_t length = 0; length <= text.size(); ++length)
        EXPECT_LE(Base64Decode(text.substr(0, length)).size(), length * 3 / 4);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        EXPECT_LE(Base64Decode(bytes).size(), bytes.size() * 3 / 4);
    }
}

} // namespace
