// Streams that the test stamper stamps and openssl signs, whole, altered and forged, judged by the stamping stream's
// de-encapsulator and its analyzer.

#include "support/process.h"
#include "watermark-fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace zebmm::rtp {
namespace {

using test::Analyze;
using test::Record;
using test::Run;

struct Signer {
    test::TempFolder folder;
    test::KeyPair pair = test::MakeCertificate(folder, "camera");
    std::string key = test::Quoted(pair.key);

    test::Stamped Stamp(const std::string& arguments) { return test::Stamp(folder, "--key " + key + " " + arguments); }
};

// From the third stamping packet on, each one reports the stretch from the second one up to the packet before it as
// signed: the first stretch is judged before any start hash was confirmed.
TEST(StampedStream, SignsEveryStretchAfterTheFirstStartHashWithEachHash)
{
    Signer signer;
    for (const char* hash : {"md5", "sha1", "sha256"}) {
        const auto stream = signer.Stamp(std::string("--hash ") + hash);
        const auto timestamps = test::StampingTimestamps(stream.records);
        const auto run = Analyze(stream.records, test::Certificates({signer.pair.certificate}));
        ASSERT_EQ(run.intervals.size(), timestamps.size() - 2) << hash;
        EXPECT_EQ(run.intervals[0].state, 1u) << hash;
        for (std::size_t i = 1; i < run.intervals.size(); ++i) {
            const auto& interval = run.intervals[i];
            const auto at = interval.stamping;
            EXPECT_EQ(at, i + 2) << hash;
            EXPECT_EQ(interval.state, 4u) << hash << " at " << at;
            EXPECT_EQ(interval.start, run.DateAt(timestamps[1])) << hash << " at " << at;
            EXPECT_EQ(interval.end, run.DateAt(timestamps[at - 1])) << hash << " at " << at;
            EXPECT_EQ(interval.certificate, signer.pair.certificate) << hash << " at " << at;
        }
        // The first stamping packet brings the signature of the hash that began the chain.
        EXPECT_EQ(test::VerdictBefore(run, 1), Watermark::NotSet) << hash;
        EXPECT_EQ(test::VerdictBefore(run, 2), Watermark::SignedHashValid) << hash;
        EXPECT_EQ(run.verdicts.back(), Watermark::SignedHashValid) << hash;
    }
}

TEST(StampedStream, LegacyChecksumIsValidFromTheSecondStampingPacketAloneAndBesideTheChain)
{
    Signer signer;
    for (const std::string chain : {"--hash none", "--hash sha1"}) {
        auto stream = signer.Stamp(chain + " --legacy --video-pt 32");
        const auto run = Analyze(stream.records, test::Certificates({signer.pair.certificate}));
        for (std::size_t i = 0; i < run.verdicts.size(); ++i) {
            const auto expected = run.verdictAfterStamping[i] < 2 ? Watermark::NotSet
                                  : chain == "--hash none"        ? Watermark::Valid
                                                                  : Watermark::SignedHashValid;
            EXPECT_EQ(run.verdicts[i], expected) << chain << " video packet " << i;
        }
        // A changed checksum is caught by the legacy calculator at once.
        auto& stamping = stream.records[test::StampingRecord(stream.records, 5)].packet;
        stamping[stamping.size() - 5] ^= 0x40;
        EXPECT_EQ(test::VerdictBefore(Analyze(stream.records, {}), 6), Watermark::NotValid) << chain;
    }
}

// A signed interval that reaches into the stretch between the two stamping packets.
bool Covers(const Run& run, double from, double to)
{
    for (const auto& interval : run.intervals)
        if (interval.state == 4 && interval.start < to && interval.end > from)
            return true;
    return false;
}

TEST(StampedStream, SignsNoIntervalOverAlteredVideoAndSignsALaterCleanStretchAgain)
{
    Signer signer;
    const auto clean = signer.Stamp("--hash sha1");
    const auto timestamps = test::StampingTimestamps(clean.records);
    const auto other = test::MakeCertificate(signer.folder, "other");
    const auto five = test::StampingRecord(clean.records, 5);
    using Records = std::vector<Record>;
    const struct {
        const char* name;
        std::function<void(Records&)> alter;
        std::size_t firstDamaged, lastDamaged; // stretches, by the stamping packet that ends them; 0 for none
        bool badReport;                        // the report of stamping packet 6 must not be signed
        bool certificate;
        bool signedLater;
    } cases[] = {
        {"one bit of video", [&](Records& r) { r[five + 3].packet[40] ^= 1; }, 6, 6, false, true, true},
        {"one bit of a hash", [&](Records& r) { r[five].packet[12 + 16 + 3] ^= 1; }, 5, 6, false, true, true},
        // The start hash is signed by nobody: only its comparison guards it.
        {"one bit of a start hash", [&](Records& r) { r[five].packet[12 + 36 + 16 + 3] ^= 1; }, 5, 6, false, true,
         true},
        {"one bit of a signature", [&](Records& r) { r[test::StampingRecord(r, 6)].packet[12 + 88 + 10] ^= 1; }, 0, 0,
         true, true, true},
        {"a video packet dropped", [&](Records& r) { r.erase(r.begin() + five + 3); }, 6, 6, false, true, true},
        {"a video packet doubled", [&](Records& r) { r.insert(r.begin() + five + 3, r[five + 3]); }, 6, 6, false, true,
         true},
        {"a video packet moved", [&](Records& r) { std::swap(r[five + 2], r[five + 3]); }, 6, 6, false, true, true},
        {"a stamping packet dropped", [&](Records& r) { r.erase(r.begin() + five); }, 5, 6, false, true, true},
        // The stretches on both sides are genuine, but no join reaches across the repeated packet.
        {"a stamping packet doubled", [&](Records& r) { r.insert(r.begin() + five, r[five]); }, 6, 5, false, true,
         true},
        {"a stamping packet moved", [&](Records& r) { std::swap(r[five], r[five + 1]); }, 5, 6, false, true, true},
        {"another key", [](Records&) {}, 1, timestamps.size() - 1, false, false, false},
        {"no certificate", [](Records&) {}, 1, timestamps.size() - 1, false, false, false},
    };
    for (const auto& c : cases) {
        auto records = clean.records;
        c.alter(records);
        const bool noCertificate = std::string(c.name) == "no certificate";
        const auto run = Analyze(records, noCertificate   ? test::Certificates({})
                                          : c.certificate ? test::Certificates({signer.pair.certificate})
                                                          : test::Certificates({other.certificate}));
        if (c.firstDamaged) {
            EXPECT_FALSE(Covers(run, run.DateAt(timestamps[c.firstDamaged - 1]), run.DateAt(timestamps[c.lastDamaged])))
                << c.name;
        }
        bool later = false;
        for (const auto& interval : run.intervals) {
            if (c.badReport && interval.end == run.DateAt(timestamps[5])) {
                EXPECT_NE(interval.state, 4u) << c.name;
            }
            later |= interval.state == 4 && interval.stamping > 7;
        }
        EXPECT_EQ(later, c.signedLater) << c.name;
        if (!c.signedLater) {
            EXPECT_EQ(run.Signed(), 0u) << c.name;
        }
    }
}

TEST(StampedStream, GivesAForgerWhoReplaysAGenuineSignatureNoSignedIntervalOverHisVideo)
{
    Signer signer;
    for (const char* forge :
         {"same-ms", "step-back", "same-ms-then-sign", "step-back-then-sign", "in-order-then-sign"}) {
        const auto stream = signer.Stamp(std::string("--hash sha256 --forge ") + forge);
        const auto run = Analyze(stream.records, test::Certificates({signer.pair.certificate}));
        const double genuineEnd = run.DateAt(static_cast<std::uint32_t>(stream.Fact("genuine-end-ts")));
        EXPECT_GT(run.Signed(), 0u) << forge;
        for (const auto& interval : run.intervals)
            if (interval.state == 4) {
                EXPECT_LE(interval.end, genuineEnd) << forge;
            }
    }
}

// A stamping packet dated back in time ends what was stored before it: the signatures that it and the next packet
// bring join nothing, and the chain is signed again from there on.
TEST(StampedStream, JoinsNothingAcrossAStepBackInTime)
{
    Signer signer;
    const auto run =
        Analyze(signer.Stamp("--hash sha1 --step-back-at 6").records, test::Certificates({signer.pair.certificate}));
    bool signedLater = false;
    for (const auto& interval : run.intervals) {
        EXPECT_TRUE(interval.stamping < 6 || interval.stamping > 7)
            << interval.stamping << " " << interval.state << " " << interval.start << " " << interval.end;
        signedLater |= interval.state == 4 && interval.stamping > 7;
    }
    EXPECT_TRUE(signedLater);
}

TEST(StampedStream, EndsSignedHashValidAtAHashOfTheWrongLengthAtSignaturesAloneAndWithoutAChecker)
{
    Signer signer;
    const auto certificates = test::Certificates({signer.pair.certificate});
    const auto wrong = Analyze(signer.Stamp("--wrong-length-at 6").records, certificates);
    EXPECT_EQ(test::VerdictBefore(wrong, 6), Watermark::SignedHashValid);
    EXPECT_EQ(test::VerdictBefore(wrong, 7), Watermark::NotValid);
    EXPECT_EQ(test::VerdictBefore(wrong, 8), Watermark::NotValid);
    EXPECT_EQ(wrong.verdicts.back(), Watermark::SignedHashValid);

    const auto alone = Analyze(signer.Stamp("--frames 80 --signatures-only-after 5").records, certificates);
    EXPECT_EQ(test::VerdictBefore(alone, 6), Watermark::SignedHashValid);
    EXPECT_EQ(alone.verdicts.back(), Watermark::NotSet);

    // A signature of another algorithm takes the checker away, with no hash after it to judge anew.
    const auto removed =
        Analyze(signer.Stamp("--frames 80 --signatures-only-after 5 --signature-id-after 6").records, certificates);
    EXPECT_EQ(test::VerdictBefore(removed, 7), Watermark::SignedHashValid);
    EXPECT_EQ(test::VerdictBefore(removed, 8), Watermark::HashValid);

    const auto unchecked = Analyze(signer.Stamp("--signature-id-after 5").records, certificates);
    EXPECT_EQ(test::VerdictBefore(unchecked, 6), Watermark::SignedHashValid);
    for (std::size_t i = 0; i < unchecked.verdicts.size(); ++i)
        if (unchecked.verdictAfterStamping[i] > 6) {
            EXPECT_EQ(unchecked.verdicts[i], Watermark::HashValid) << i;
        }
    for (const auto& interval : unchecked.intervals) {
        EXPECT_LT(interval.stamping, 6u);
    }
}

} // namespace
} // namespace zebmm::rtp
