// The interval frames and their certificates, the certificates that yield no key, and the bounds of what a long
// stream leaves stored.

#include "../rtp/rtp-packets.h"
#include "support/process.h"
#include "watermark-fixtures.h"
#include "zebmm/watermark/watermark-calculator-bcrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zebmm::rtp {
namespace {

using test::Bytes;

// The folder must stay declared before the pair: members are initialized in that order, and making
// the certificate needs the folder.
struct Signer {
    test::TempFolder folder;
    test::KeyPair pair = test::MakeCertificate(folder, "camera");

    test::Stamped Stamp(const std::string& arguments)
    {
        return test::Stamp(folder, "--key " + test::Quoted(pair.key) + " " + arguments);
    }
};

// The stamping packets of a stamped stream are 12000 ticks (133.3 ms) apart; with the first at 1000 ms, those that
// bring the frames, from the third on, come at 1266, 1400, 1533, 1666 and 1800 ms.
TEST(IntervalFrame, CarriesTheCertificateThatAppliesAtItsStampingTime)
{
    Signer signer;
    const auto stream = signer.Stamp("--hash sha1 --frames 24");
    const zebbase::Time start(1000 * zebbase::Time::TicksPerMillisecond, 0);
    const auto good = std::make_shared<Bytes>(signer.pair.certificate);
    const auto later = std::make_shared<Bytes>(Bytes{1, 2, 3});
    // A map key is the time in milliseconds from which its certificate applies, the key itself
    // included. Packet 2 comes at 1000 + 2 * 133.3 = 1266.7 ms, cut to 1266, so key 1266 covers
    // its frame and 1267 misses it. In the same way 1533 reaches the frame of packet 4, while 1534
    // waits for packet 5. A null entry ends the certificate before it and does not fall back to
    // it.
    const struct {
        const char* name;
        CertificateMap map;
        std::vector<std::shared_ptr<Bytes>> expected; // for the frames of stamping packets 2, 3, 4, 5 and 6
    } cases[] = {
        {"none", {}, {nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"from the first frame on", {{1266, good}}, {good, good, good, good, good}},
        {"from just after it", {{1267, good}}, {nullptr, good, good, good, good}},
        {"a later one", {{0, good}, {1533, later}}, {good, good, later, later, later}},
        {"one just too late", {{0, good}, {1534, later}}, {good, good, good, later, later}},
        {"an empty entry", {{0, good}, {1300, nullptr}}, {good, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        const auto run = test::Analyze(stream.records, c.map, &start);
        // The loop below indexes the intervals by the expected count, so a shorter result has to
        // stop the test here.
        ASSERT_EQ(run.intervals.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(run.intervals[i].stamping, i + 2) << c.name;
            EXPECT_EQ(run.intervals[i].certificate, c.expected[i] ? *c.expected[i] : Bytes()) << c.name << " " << i;
        }
    }
}

TEST(IntervalFrame, IsDroppedWholeWhenTheHostCutsItOffOrGivesNoFrame)
{
    test::LogCapture log;
    Signer signer;
    const auto stream = signer.Stamp("--hash md5 --frames 24");
    const auto certificates = test::Certificates({signer.pair.certificate});
    MemoryFrameFactory factory;
    // With a certificate the frame needs 28 bytes plus the certificate, so this limit is one byte
    // short. The whole frame has to go, not just its last byte.
    factory.writeLimit = 28 + signer.pair.certificate.size() - 1;
    EXPECT_TRUE(test::Analyze(stream.records, certificates, nullptr, &factory).intervals.empty());
    factory.writeLimit = 28;
    // Without certificates a frame fits in 28 bytes exactly, so the same stream passes with all
    // five frames. This shows that the limit caused the loss before.
    const auto bare = test::Analyze(stream.records, {}, nullptr, &factory);
    EXPECT_EQ(bare.intervals.size(), 5u);
    factory.refuseFrames = true;
    EXPECT_TRUE(test::Analyze(stream.records, certificates, nullptr, &factory).intervals.empty());
    // Five intervals are lost to the write limit and five to the refused frames; the bare run adds
    // none.
    EXPECT_EQ(log.Count("Error: Dropping watermark interval frame that could not be written"), 10u)
        << "each dropped interval is logged";
}

// A certificate whose RSA modulus is all zeros: the system refuses to import its key.
Bytes ZeroModulus(const test::TempFolder& folder, const test::KeyPair& pair)
{
    test::WriteFile(folder.Path("zero.der"), std::string(pair.certificate.begin(), pair.certificate.end()));
    const auto printed =
        test::Shell("openssl x509 -inform DER -noout -modulus -in " + test::Quoted(folder.Path("zero.der")));
    Bytes modulus;
    // Reads the hex digits in pairs after the equals sign. For "Modulus=C1A2" and a newline, at is
    // 8 and 10; at 12 only the newline is left and the loop ends.
    for (std::size_t at = printed.find('=') + 1; at + 1 < printed.size(); at += 2)
        modulus.push_back(static_cast<std::uint8_t>(std::stoi(printed.substr(at, 2), nullptr, 16)));
    auto certificate = pair.certificate;
    // The modulus stands in the certificate as one plain run of bytes. Overwriting it in place
    // keeps the DER lengths right, so the structure still parses and the trouble starts only with
    // the key.
    const auto found = std::search(certificate.begin(), certificate.end(), modulus.begin(), modulus.end());
    EXPECT_NE(found, certificate.end());
    std::fill(found, found + static_cast<std::ptrdiff_t>(modulus.size()), 0);
    return certificate;
}

TEST(IntervalFrame, IsSignedThroughTheGoodCertificateBehindOnesThatYieldNoUsableKey)
{
    Signer signer;
    const auto stream = signer.Stamp("--hash sha1 --frames 24");
    const auto ec = test::MakeCertificate(signer.folder, "ec", "ec -pkeyopt ec_paramgen_curve:prime256v1");
    // The first 300 bytes only, so the DER structure ends before its declared length.
    Bytes cut(signer.pair.certificate.begin(), signer.pair.certificate.begin() + 300);
    const auto refused = ZeroModulus(signer.folder, test::MakeCertificate(signer.folder, "refused"));
    // Each bad certificate runs twice: in front of the good one, where four intervals must still
    // be signed, and alone, where none may be. The second run proves that the signatures were
    // confirmed through the good certificate.
    for (const auto& bad : {ec.certificate, cut, refused}) {
        const auto run = test::Analyze(stream.records, test::Certificates({bad, signer.pair.certificate}));
        EXPECT_EQ(run.Signed(), 4u);
        EXPECT_EQ(test::Analyze(stream.records, test::Certificates({bad})).Signed(), 0u);
    }
    // All three kinds of failure in a row must not use up the search before the good certificate.
    const auto refusedFirst =
        test::Analyze(stream.records, test::Certificates({refused, ec.certificate, cut, signer.pair.certificate}));
    EXPECT_EQ(refusedFirst.Signed(), 4u);
}

// Taking the checker away ends a signed verdict at once, before another entry is judged.
TEST(HashChain, FallsBackToHashValidWhenTheCheckerGoes)
{
    Signer signer;
    const auto stream = signer.Stamp("--hash sha1");
    const auto certificates = test::Certificates({signer.pair.certificate});
    MemoryFrameFactory factory;
    DeencapsulatorWatermark stamping(&factory, 0, certificates, 0, nullptr);
    // Feeds the records before stamping packet 6 in their recorded order. Without a dispatcher,
    // video packets go straight to the analyzer, judged at the time that the stamping stream
    // supplies.
    for (std::size_t i = 0; i < test::StampingRecord(stream.records, 6); ++i) {
        RtpPacket packet;
        packet.Set(stream.records[i].packet.data(), stream.records[i].packet.size());
        if (stream.records[i].stamping)
            stamping.ProcessRtpPacket(&packet, Watermark::NotSet);
        else
            stamping.GetAnalyzer()->CheckRtpPacket(&packet, stamping.VideoCheckTime());
    }
    auto& chain = *stamping.GetAnalyzer()->Calculators().at(2);
    const auto now = zebbase::Time::Now();
    // A null packet asks for the current verdict without adding data. It must be signed first, or
    // the fallback below would show nothing; using the same time for both calls rules out a
    // timeout as the cause.
    ASSERT_EQ(chain.Process(nullptr, now, PacketKind::Video), Watermark::SignedHashValid);
    chain.SetSignatureChecker(nullptr, certificates);
    EXPECT_EQ(chain.Process(nullptr, now, PacketKind::Video), Watermark::HashValid);
}

// Hashes that are flagged but never signed, intervals, and frames that nobody fetches.
TEST(HashChain, KeepsWhatALongStreamLeavesBoundedAndJoinsAcrossEvictedIntervals)
{
    Signer signer;
    for (const bool signs : {false, true}) {
        const auto stream = signs ? signer.Stamp("--hash md5 --frames 1200 --packets-per-frame 1")
                                  : test::Stamp(signer.folder, "--hash md5 --frames 1200 --packets-per-frame 1");
        MemoryFrameFactory factory;
        DeencapsulatorWatermark stamping(&factory, 0, test::Certificates({signer.pair.certificate}), 0, nullptr);
        // The peaks are taken after each stamping packet, since the final counts alone would hide
        // a store that grew too large in between.
        std::size_t mostFlagged = 0, mostIntervals = 0;
        for (const auto& record : stream.records) {
            RtpPacket packet;
            packet.Set(record.packet.data(), record.packet.size());
            if (!record.stamping) {
                stamping.GetAnalyzer()->CheckRtpPacket(&packet, stamping.VideoCheckTime());
                continue;
            }
            stamping.ProcessRtpPacket(&packet, Watermark::NotSet);
            // The cast to a reference throws if another kind of calculator sits under this key,
            // and at throws if there is none.
            const auto& chain =
                dynamic_cast<const WatermarkCalculatorBCrypt&>(*stamping.GetAnalyzer()->Calculators().at(2));
            mostFlagged = std::max(mostFlagged, chain.FlaggedHashes());
            mostIntervals = std::max(mostIntervals, chain.StoredIntervals());
        }
        // Without signatures nothing settles the flagged hashes, so they pile up to the limit of
        // 256; with them at most one waits at a time. Confirmed intervals reach 256 in both runs.
        // Only the signed run makes frames, and since the loop fetches none, they fill the queue
        // to its limit.
        EXPECT_EQ(mostFlagged, signs ? 1u : 256u) << signs;
        EXPECT_EQ(mostIntervals, 256u) << signs;
        EXPECT_EQ(stamping.QueuedFrames(), signs ? DeencapsulatorWatermark::kQueueLimit : 0u) << signs;
        if (!signs)
            continue;
        // The newest frame still reaches back to the first confirmed stretch, long evicted.
        std::shared_ptr<EncodedFrame> frame, newest;
        // Drains the queue and keeps the last frame, the one farthest from the evicted intervals.
        while (stamping.GetFrame(frame))
            newest = frame;
        const auto bytes = ReadFrameBytes(*newest);
        double start;
        // The frame begins with its start time as a double; copying it avoids reading a double
        // through a byte pointer.
        std::memcpy(&start, bytes.data(), sizeof start);
        EXPECT_EQ(bytes[16], 4);
        zebbase::Time second = stamping.GetClockReference().time;
        const auto timestamps = test::StampingTimestamps(stream.records);
        // Works back from the clock reference to the second stamping packet. If the reference were
        // 24000 ticks later than that packet, the sum would subtract 24000; the signed cast lets
        // the difference go below zero.
        second.ticks += static_cast<std::int64_t>(timestamps[1]) - stamping.GetClockReference().timestamp;
        EXPECT_EQ(start, second.ToDATE());
    }
}

} // namespace
} // namespace zebmm::rtp
