// RSA public keys out of certificates from `openssl req -x509`, as the blobs that the system imports, and key bits
// that are not one SEQUENCE of two INTEGERs.

#include "support/process.h"
#include "watermark-fixtures.h"
#include "zebbase/platform/crypto.h"
#include "zebmm/watermark/rsa-public-key-blob.h"

#include <gtest/gtest.h>

namespace zebmm::rtp {
namespace {

using test::Bytes;

std::uint32_t Little32(const Bytes& bytes, std::size_t at)
{
    // The first three bytes are promoted to int and fit after their shifts. The top byte is made
    // unsigned first, as 0x80 or more shifted by 24 would not fit an int. Callers make sure that
    // four bytes are there.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::string Hex(const Bytes& bytes, std::size_t from, std::size_t length)
{
    return test::Hex(bytes.data() + from, length);
}

TEST(RsaPublicKeyBlob, HoldsTheModulusThatOpensslPrints)
{
    test::TempFolder folder;
    for (const int bits : {1024, 2048, 4096}) {
        const auto name = "key" + std::to_string(bits);
        const auto pair = test::MakeCertificate(folder, name, "rsa:" + std::to_string(bits));
        const auto printed =
            test::Shell("openssl x509 -inform DER -noout -modulus -in " + test::Quoted(folder.Path(name + ".der")));
        zebbase::platform::SubjectPublicKey key;
        ASSERT_EQ(zebbase::platform::ReadSubjectPublicKey(pair.certificate.data(), pair.certificate.size(), key),
                  zebbase::platform::CertificateRead::Read);
        // The object identifier of RSA encryption.
        EXPECT_EQ(key.algorithm, "1.2.840.113549.1.1.1");
        std::string error;
        const auto blob = RsaPublicKeyBlob(key.keyBits.data(), key.keyBits.size(), error);
        ASSERT_TRUE(blob) << error;
        const std::size_t modulus = bits / 8;
        // The size is settled before the fields are read. For 1024 bits the modulus takes 128
        // bytes, not the 129 of its DER INTEGER, whose leading 00 only keeps the number positive.
        ASSERT_EQ(blob->size(), kRsaBlobHeaderLength + 3 + modulus);
        EXPECT_EQ(Little32(*blob, 0), kRsaPublicMagic);
        EXPECT_EQ(Little32(*blob, 4), static_cast<std::uint32_t>(bits));
        EXPECT_EQ(Little32(*blob, 8), 3u);
        EXPECT_EQ(Little32(*blob, 12), modulus);
        // These two fields hold the lengths of the primes, which a public key does not carry.
        EXPECT_EQ(Little32(*blob, 16) | Little32(*blob, 20), 0u);
        // The exponent 65537 in big-endian order, between header and modulus.
        EXPECT_EQ(Hex(*blob, kRsaBlobHeaderLength, 3), "010001");
        // Rebuilds the line that openssl prints, newline included, so one comparison covers the
        // whole modulus.
        EXPECT_EQ("Modulus=" + Hex(*blob, kRsaBlobHeaderLength + 3, modulus) + "\n", printed);
    }
}

TEST(RsaPublicKeyBlob, KeepsAnEvenModulusWholeAndReadsLongLengths)
{
    // SEQUENCE (long form) { INTEGER 00 C1 (even: no sign byte), INTEGER 03 }
    const Bytes key = {0x30, 0x81, 0x07, 0x02, 0x02, 0x00, 0xC1, 0x02, 0x01, 0x03};
    std::string error;
    const auto blob = RsaPublicKeyBlob(key.data(), key.size(), error);
    ASSERT_TRUE(blob) << error;
    EXPECT_EQ(Little32(*blob, 12), 2u);
    // The one-byte exponent 03 comes first, then the modulus with its leading 00 kept, as its
    // length of 2 is even.
    EXPECT_EQ(Hex(*blob, kRsaBlobHeaderLength, 3), "0300C1");
}

TEST(RsaPublicKeyBlob, RefusesKeyBitsOfAnyOtherShape)
{
    // Each case names a part of the message it must produce, so a refusal for another reason fails
    // too. The sums decide most of them: 30 06 makes an item of 2 + 6 = 8 bytes, and a ninth byte
    // is one too many. In the case beyond 32 bits, 0xFFFFFFFF plus 6 bytes of tag and length would
    // wrap to 5 in 32-bit arithmetic and seem to fit into the 8 bytes given.
    const struct {
        const char* name;
        Bytes bits;
        const char* error;
    } cases[] = {
        {"one byte more", {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03, 0x00}, "parsed length 8 does not match"},
        {"item past its block", {0x30, 0x08, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03}, "invalid total item length"},
        {"INTEGER past the SEQUENCE", {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x05, 0x03}, "invalid total item length"},
        {"one INTEGER", {0x30, 0x03, 0x02, 0x01, 0x05}, "invalid total item length"},
        {"three INTEGERs", {0x30, 0x09, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03, 0x02, 0x01, 0x01}, "more than two"},
        {"nested SEQUENCE", {0x30, 0x08, 0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03}, "expected was 0x02"},
        {"two SEQUENCEs", {0x30, 0x00, 0x30, 0x00}, "does not match"},
        {"empty INTEGER", {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x03}, "empty INTEGER"},
        {"sign byte only", {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x03}, "is zero"},
        {"no SEQUENCE", {0x02, 0x01, 0x05}, "expected was 0x10"},
        {"primitive SEQUENCE tag", {0x10, 0x00}, "expected was 0x10"},
        {"long tag form", {0x3F, 0x81, 0x82, 0x83, 0x04, 0x00}, "invalid tag format"},
        {"five length bytes", {0x30, 0x85, 0, 0, 0, 0, 6}, "invalid item length"},
        {"length beyond 32 bits", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01}, "invalid total item length"},
        {"nothing", {}, "invalid total item length"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(RsaPublicKeyBlob(c.bits.data(), c.bits.size(), error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ReadSubjectPublicKey, NamesTheAlgorithmOfAnEcKeyAndRefusesACutOffCertificate)
{
    test::TempFolder folder;
    const auto ec = test::MakeCertificate(folder, "ec", "ec -pkeyopt ec_paramgen_curve:prime256v1");
    zebbase::platform::SubjectPublicKey key;
    // Reading the key succeeds for an elliptic curve too. It is the algorithm identifier that
    // tells a caller not to parse the bits as RSA.
    ASSERT_EQ(zebbase::platform::ReadSubjectPublicKey(ec.certificate.data(), ec.certificate.size(), key),
              zebbase::platform::CertificateRead::Read);
    EXPECT_EQ(key.algorithm, "1.2.840.10045.2.1");
    // Half a certificate fails as a whole, with its own result value, and not as a key that is
    // merely odd.
    EXPECT_EQ(zebbase::platform::ReadSubjectPublicKey(ec.certificate.data(), ec.certificate.size() / 2, key),
              zebbase::platform::CertificateRead::NoContext);
}

} // namespace
} // namespace zebmm::rtp
