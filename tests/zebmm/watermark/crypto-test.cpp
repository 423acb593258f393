// Digests and RSA checks on the system's cryptography, against RFC 1321 and FIPS 180-4 vectors and openssl's
// signatures.

#include "support/files.h"
#include "support/process.h"
#include "watermark-fixtures.h"
#include "zebbase/platform/crypto.h"
#include "zebmm/watermark/hash-calculator-bcrypt.h"
#include "zebmm/watermark/rsa-public-key-blob.h"
#include "zebmm/watermark/signature-checker-bcrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace zebmm::rtp {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

std::string Digest(HashCalculatorBCrypt& calculator, const std::string& text)
{
    EXPECT_TRUE(calculator.Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(calculator.Finalize());
    return Hex(calculator.GetHash(), calculator.GetHashLength());
}

TEST(HashCalculator, MatchesTheVectorsOfItsStandardDigestAfterDigest)
{
    const struct {
        const wchar_t* algorithm;
        std::string text;
        std::string digest;
    } cases[] = {
        {L"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {L"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {L"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {L"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {L"SHA1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {L"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {L"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        HashCalculatorBCrypt calculator(0, c.algorithm);
        // A calculator serves one digest after another.
        EXPECT_EQ(Digest(calculator, c.text), c.digest) << c.text;
        EXPECT_EQ(Digest(calculator, c.text), c.digest) << c.text;
        EXPECT_FALSE(calculator.IsActive());
    }
}

TEST(HashCalculator, FinalizesOnlyAfterDataAndRefusesForGoodAfterAFailure)
{
    HashCalculatorBCrypt sha1(0, L"SHA1");
    EXPECT_FALSE(sha1.Finalize());
    EXPECT_FALSE(sha1.HasError());
    EXPECT_EQ(Digest(sha1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(sha1.Finalize()); // nothing added since

    HashCalculatorBCrypt unknown(0, L"NOSUCHHASH");
    EXPECT_TRUE(unknown.HasError());
    const auto status = unknown.GetStatus();
    const std::uint8_t byte = 0;
    EXPECT_FALSE(unknown.Add(&byte, 1));
    EXPECT_FALSE(unknown.Finalize());
    EXPECT_EQ(unknown.GetStatus(), status);
}

struct Signed {
    test::Bytes data;
    test::Bytes signature;
};

Signed SignWithOpenssl(const test::TempFolder& folder, const std::string& key, const std::string& text)
{
    const auto path = folder.Path("data"), signature = folder.Path("signature");
    test::WriteFile(path, text);
    test::Shell("openssl dgst -sha1 -sign " + test::Quoted(key) + " -out " + test::Quoted(signature) + " " +
                test::Quoted(path));
    const auto bytes = test::ReadFile(signature);
    return {test::Bytes(text.begin(), text.end()), test::Bytes(bytes.begin(), bytes.end())};
}

test::Bytes BlobOf(const test::Bytes& certificate)
{
    zebbase::platform::SubjectPublicKey key;
    EXPECT_EQ(zebbase::platform::ReadSubjectPublicKey(certificate.data(), certificate.size(), key),
              zebbase::platform::CertificateRead::Read);
    std::string error;
    return RsaPublicKeyBlob(key.keyBits.data(), key.keyBits.size(), error).value();
}

TEST(SignatureChecker, VerifiesOpensslSignaturesOverTheSha1DigestOfTheHash)
{
    test::TempFolder folder;
    const auto pair = test::MakeCertificate(folder, "camera");
    const auto blob = BlobOf(pair.certificate);
    const auto good = SignWithOpenssl(folder, pair.key, "a transmitted hash of twenty bytes");
    const auto other = SignWithOpenssl(folder, pair.key, "another transmitted hash");
    auto truncated = blob;
    truncated.resize(blob.size() - 10);

    SignatureCheckerBCrypt checker(0, L"RSA", L"SHA1");
    const auto check = [&](const Signed& s, const test::Bytes& key) {
        return checker.Check(s.data.data(), s.data.size(), s.signature.data(), s.signature.size(), key.data(),
                             key.size());
    };
    EXPECT_TRUE(check(good, blob));
    EXPECT_FALSE(check({good.data, other.signature}, blob));
    EXPECT_FALSE(checker.Check(good.data.data(), good.data.size(), good.signature.data(), 0, blob.data(), blob.size()));
    auto flipped = good;
    flipped.signature[10] ^= 1;
    EXPECT_FALSE(check(flipped, blob));
    // A key that the system refuses fails that check only.
    EXPECT_FALSE(check(good, truncated));
    EXPECT_FALSE(checker.HasError());
    EXPECT_TRUE(check(good, blob));
    EXPECT_TRUE(check(other, blob));
}

} // namespace
} // namespace zebmm::rtp
