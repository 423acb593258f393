/*
 * Checks the reading, writing and generating of UUIDs against fixed texts, damaged input and
 * Python's uuid module. Parse reports bad input by returning the nil UUID, so the tests look at
 * IsNil instead of an error code. Hex exposes the bytes in memory, whose order differs from that
 * of the text.
 */
#include "zebbase/base/uuid.h"

#include "zebbase/log/assert.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace zebbase {
namespace {

std::string Hex(const UUID& uuid)
{
    std::string hex;
    // The high half of the byte comes first, so 0xd4 gives "d4".
    for (const uint8_t byte : uuid.Bytes()) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xF];
    }
    return hex;
}

TEST(UUID, ReadsBothTextFormsIntoTheLayoutOfAGuid)
{
    const UUID braced = UUID::Parse("{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
    // The first three fields are little-endian, so A1B2C3D4 is stored as d4 c3 b2 a1; the last
    // eight bytes keep the order of the text.
    EXPECT_EQ(Hex(braced), "d4c3b2a1f6e5b8a7c9d0e1f2a3b4c5d6");
    EXPECT_EQ(braced.ToString(UUID::Plain), "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6");
    EXPECT_EQ(braced.ToString(UUID::WithBraces), "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    EXPECT_EQ(UUID::Parse("a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6"), braced);
    // G1 reads as 01, the fourth byte in memory, and the final dz as d0.
    EXPECT_EQ(Hex(UUID::Parse("G1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5dz")), "d4c3b201f6e5b8a7c9d0e1f2a3b4c5d0")
        << "a character that is no digit counts as 0";
}

TEST(UUID, GivesTheNilUuidForAnyOtherLayout)
{
    const char* cases[] = {
        "",
        "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d",      // 35
        "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6a",    // 37
        "aa1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6a",   // 38 without braces
        "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6)",   // the wrong closing brace
        "a1b2c3d4-e5f6-a7b8-c9d0e-1f2a3b4c5d6",     // a dash moved
        "a1b2c3d4xe5f6-a7b8-c9d0-e1f2a3b4c5d6",     // a dash missing
        "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}xx", // 40
    };
    for (const char* text : cases)
        EXPECT_TRUE(UUID::Parse(text).IsNil()) << text;
    EXPECT_EQ(UUID().ToString(UUID::WithBraces), "{00000000-0000-0000-0000-000000000000}");
}

// Each input lies in a block of its own size, so that ASan sees a read past its end.
TEST(UUID, StaysInBoundsOnTruncatedAndRandomBytes)
{
    const std::string braced = "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}";
    // The prefix of 36 characters has the length of the plain form, but its opening brace shifts
    // every dash by one place.
    for (size_t length = 0; length < braced.size(); ++length) {
        const std::vector<char> prefix(braced.begin(), braced.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(UUID::Parse(prefix.data(), prefix.size()).IsNil()) << length;
    }
    // Valid texts of both forms with a few characters changed; some stay valid.
    std::mt19937 random(5);
    const std::string alphabet = "{}-0123456789abcdefABCDEFxyz\xff";
    size_t accepted = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = i % 2 ? braced : braced.substr(1, UUID::TextLength);
        std::vector<char> bytes(text.begin(), text.end());
        // Between no and three changes; a text left unchanged must still be accepted.
        for (unsigned change = random() % 4; change > 0; --change)
            bytes[random() % bytes.size()] = alphabet[random() % alphabet.size()];
        const UUID uuid = UUID::Parse(bytes.data(), bytes.size());
        if (uuid.IsNil())
            continue;
        ++accepted;
        // The changed text may hold characters read as 0, so the UUID is compared after a round
        // trip, not the text.
        EXPECT_EQ(UUID::Parse(uuid.ToString(UUID::Plain)), uuid);
    }
    // Both bounds together show that the loop met accepted and refused texts.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, 2000u);
}

// Python's uuid module judges what we generate: the same bytes, version 4, the RFC 4122 variant.
TEST(UUID, GeneratesRandomVersion4UuidsThatOthersRead)
{
    std::set<std::string> texts;
    std::string input, expected;
    for (int i = 0; i < 64; ++i) {
        const UUID uuid = UUID::Generate();
        const std::string text = uuid.ToString(i % 2 ? UUID::Plain : UUID::WithBraces);
        EXPECT_EQ(UUID::Parse(text), uuid) << text;
        texts.insert(uuid.ToString(UUID::Plain));
        input += text + "\n";
        // Python's bytes_le has the same little-endian first fields as Hex, so the two compare
        // directly.
        expected += Hex(uuid) + " 4 specified in RFC 4122\n";
    }
    EXPECT_EQ(texts.size(), 64u);
    const std::string script = "import sys, uuid\n"
                               "for line in sys.stdin:\n"
                               "    u = uuid.UUID(line.strip())\n"
                               "    print(u.bytes_le.hex(), u.version, u.variant)\n";
    EXPECT_EQ(test::Shell(test::Python + " -c " + test::Quoted(script), input), expected);
}

TEST(UUID, FailsAnAssertionForAnUnknownDisplayOption)
{
    // Static, because a lambda that converts to a plain function pointer cannot capture a local
    // variable.
    static std::string failed;
    const auto previous =
        SetAssertionHandler([](const char* expression, const char*, const char*, uint32_t) { failed = expression; });
    EXPECT_EQ(UUID().ToString(2), "");
    // The handler is global, so the previous one goes back before the next check.
    SetAssertionHandler(previous);
    EXPECT_EQ(failed, "\"Invalid display option\"");
}

} // namespace
} // namespace zebbase
