/*
 * Checks the MD5 class against known digests, against the `openssl` tool and against itself.
 * `HexDigest` hashes a message in one update, and the last test compares that with a reused
 * object. The `openssl` comparison needs a shell with `head`, `openssl` and `cut`.
 */
#include "zebbase/text/md5.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace zebbase {
namespace {

std::string HexDigest(const std::string& message)
{
    MD5 md5;
    md5.Update(message);
    return md5.GetHexDigest();
}

TEST(MD5, MatchesTheTestSuiteOfRfc1321)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : cases)
        EXPECT_EQ(HexDigest(message), digest) << message;
}

TEST(MD5, MatchesOpensslAroundTheBlockBorders)
{
    std::string data;
    // 37 is odd, so the 130 bytes all differ modulo 256 and a misplaced byte changes the digest.
    for (int i = 0; i < 130; ++i)
        data += static_cast<char>(i * 37 + 11);
    const test::TempFolder folder;
    test::WriteFile(folder.Path("data"), data);
    // Padding takes one byte and the bit length eight, so 55 bytes are the most that fit one
    // 64-byte block (55 + 1 + 8) and 56 need a second. 119 and 120 are the same border one block
    // later.
    const int lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129, 130};
    std::string command, ours;
    for (const int length : lengths) {
        // All lengths go into one shell run, whose output has one digest a line, in the order of
        // `ours`.
        command += "head -c " + std::to_string(length) + " " + test::Quoted(folder.Path("data")) +
                   " | openssl dgst -md5 -r | cut -c1-32; ";
        ours += HexDigest(data.substr(0, static_cast<size_t>(length))) + "\n";
    }
    EXPECT_EQ(ours, test::Shell(command));
}

TEST(MD5, GivesTheSameDigestUntilTheNextUpdateAndStartsAgainAfterReset)
{
    MD5 md5;
    md5.Update("ab");
    md5.Update("c");
    EXPECT_EQ(md5.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72") << "updates add up";
    // Asking for the digest must not disturb the state that a second call reads.
    EXPECT_EQ(md5.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    md5.Reset();
    EXPECT_EQ(md5.GetHexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
    md5.Reset();
    md5.Update(std::string(1000, 'x'));
    EXPECT_EQ(md5.GetHexDigest(), HexDigest(std::string(1000, 'x')));
}

} // namespace
} // namespace zebbase
