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

std::string Digest(HashCalculatorBCrypt& calculator, const std::string& text)
{
    // Add is called even for an empty text: Finalize refuses when nothing was added, and adding
    // zero bytes counts. The digest may be read only after Finalize.
    EXPECT_TRUE(calculator.Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(calculator.Finalize());
    return test::Hex(calculator.GetHash(), calculator.GetHashLength());
}

TEST(HashCalculator, MatchesTheVectorsOfItsStandardDigestAfterDigest)
{
    const struct {
        const wchar_t* algorithm;
        std::string text;
        std::string digest;
    } cases[] = {
        {L"MD5", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {L"MD5", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {L"MD5", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {L"SHA1", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {L"SHA1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {L"SHA256", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {L"SHA256", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    };
    for (const auto& c : cases) {
        HashCalculatorBCrypt calculator(0, c.algorithm);
        // A calculator serves one digest after another.
        EXPECT_EQ(Digest(calculator, c.text), c.digest) << c.text;
        // The second round would differ if the first left any state behind. Finalizing also leaves
        // the calculator inactive until data comes again.
        EXPECT_EQ(Digest(calculator, c.text), c.digest) << c.text;
        EXPECT_FALSE(calculator.IsActive());
    }
}

TEST(HashCalculator, FinalizesOnlyAfterDataAndRefusesForGoodAfterAFailure)
{
    HashCalculatorBCrypt sha1(0, L"SHA1");
    // Finalizing too early is refused but is no error, so the same calculator still delivers a
    // correct digest afterwards.
    EXPECT_FALSE(sha1.Finalize());
    EXPECT_FALSE(sha1.HasError());
    EXPECT_EQ(Digest(sha1, "abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_FALSE(sha1.Finalize()); // nothing added since

    HashCalculatorBCrypt unknown(0, L"NOSUCHHASH");
    EXPECT_TRUE(unknown.HasError());
    // Kept to show that later refused calls do not overwrite the status of the first failure.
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
    // openssl takes the SHA-1 digest of the file itself, so the checker is later given the same
    // undigested text. The file names are fixed, and the next call in this folder overwrites them,
    // which is why the signature is read back before returning.
    test::Shell("openssl dgst -sha1 -sign " + test::Quoted(key) + " -out " + test::Quoted(signature) + " " +
                test::Quoted(path));
    const auto bytes = test::ReadFile(signature);
    return {test::Bytes(text.begin(), text.end()), test::Bytes(bytes.begin(), bytes.end())};
}

test::Bytes BlobOf(const test::Bytes& certificate)
{
    zebbase::platform::SubjectPublicKey key;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has one to return. For a key that is not RSA, value() throws and ends the test.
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
    // The header at the front is untouched and still announces the full modulus, ten bytes more
    // than are left.
    truncated.resize(blob.size() - 10);

    SignatureCheckerBCrypt checker(0, L"RSA", L"SHA1");
    // Every check goes through the one checker, so a failure that left something behind would show
    // up in the checks after it.
    const auto check = [&](const Signed& s, const test::Bytes& key) {
        return checker.Check(s.data.data(), s.data.size(), s.signature.data(), s.signature.size(), key.data(),
                             key.size());
    };
    EXPECT_TRUE(check(good, blob));
    // A genuine signature, but of the other text. The last check accepts it with its own data, so
    // the mismatch is what fails here.
    EXPECT_FALSE(check({good.data, other.signature}, blob));
    EXPECT_FALSE(checker.Check(good.data.data(), good.data.size(), good.signature.data(), 0, blob.data(), blob.size()));
    auto flipped = good;
    // Flips a single bit.
    flipped.signature[10] ^= 1;
    EXPECT_FALSE(check(flipped, blob));
    // A key that the system refuses fails that check only.
    EXPECT_FALSE(check(good, truncated));
    // Unlike a hash calculator with an unknown algorithm, the checker does not turn a refusal into
    // a lasting error, and the good key works again right after.
    EXPECT_FALSE(checker.HasError());
    EXPECT_TRUE(check(good, blob));
    EXPECT_TRUE(check(other, blob));
}

} // namespace
} // namespace zebmm::rtp
