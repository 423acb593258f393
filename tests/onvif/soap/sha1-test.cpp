#include "onvif/soap/sha1.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace ONVIF {
namespace {

std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += kDigits[static_cast<unsigned char>(byte) >> 4];
        hex += kDigits[static_cast<unsigned char>(byte) & 15];
    }
    return hex;
}

TEST(Sha1, MatchesTheTestsOfRfc3174)
{
    EXPECT_EQ(Hex(Sha1Digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Sha1Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Hex(Sha1Digest(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    std::string repeated;
    for (int i = 0; i < 10; ++i)
        repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    EXPECT_EQ(Hex(Sha1Digest(repeated)), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(Sha1, MatchesOpensslAroundTheBlockBordersInPieces)
{
    std::string data;
    for (int i = 0; i < 130; ++i)
        data += static_cast<char>(i * 53 + 7);
    std::string ours, theirs;
    for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 130}) {
        const std::string text = data.substr(0, length);
        Sha1 pieces;
        for (std::size_t at = 0; at < length; at += 7)
            pieces.Update(std::string_view(text).substr(at, 7));
        const auto digest = pieces.Finish();
        ours += Hex(std::string(digest.begin(), digest.end())) + "\n";
        theirs += test::Shell("openssl dgst -sha1 -r | cut -c1-40", text);
    }
    EXPECT_EQ(ours, theirs);
}

} // namespace
} // namespace ONVIF
