/*
 * Keeps the set of running calculators in step with what the stamping packets announce, and merges
 * their verdicts on the video packets. ProcessRtpPacket first reads the entries to create, replace
 * or drop calculators, and then feeds the packet to those that remain. CheckRtpPacket first tests
 * whether the stamping has gone quiet, and otherwise asks each calculator. The two share the time
 * of the last stamping entry and a count of video packets since the last stamping packet.
 */
#include "zebmm/watermark/watermark-analyzer-zeb.h"

#include "zebbase/log/log-statement.h"
#include "zebmm/watermark/signature-checker-bcrypt.h"
#include "zebmm/watermark/stamping-entry-reader.h"
#include "zebmm/watermark/watermark-calculator-bcrypt.h"
#include "zebmm/watermark/watermark-calculator-legacy.h"

#include <set>

namespace zebmm::rtp {
namespace {

// hashUnchanged selects nothing: it leaves a running chain as it is and does not start one.
enum HashAlgorithmId : std::uint32_t { hashUnchanged = 1, hashMD5 = 2, hashSHA1 = 3, hashSHA256 = 4 };
constexpr std::uint32_t kSignatureRsaSha1 = 1;

} // namespace

std::shared_ptr<WatermarkCalculatorBase> MakeLegacyCalculator(std::uint64_t logInstance)
{
    return std::make_shared<WatermarkCalculatorLegacy>(logInstance);
}

std::shared_ptr<WatermarkCalculatorBase> MakeHashCalculatorMD5(std::uint64_t logInstance,
                                                               const std::shared_ptr<std::vector<std::uint8_t>>& start)
{
    return std::make_shared<WatermarkCalculatorBCrypt>(logInstance, L"MD5", start);
}

std::shared_ptr<WatermarkCalculatorBase> MakeHashCalculatorSHA1(std::uint64_t logInstance,
                                                                const std::shared_ptr<std::vector<std::uint8_t>>& start)
{
    return std::make_shared<WatermarkCalculatorBCrypt>(logInstance, L"SHA1", start);
}

std::shared_ptr<WatermarkCalculatorBase>
MakeHashCalculatorSHA256(std::uint64_t logInstance, const std::shared_ptr<std::vector<std::uint8_t>>& start)
{
    return std::make_shared<WatermarkCalculatorBCrypt>(logInstance, L"SHA256", start);
}

std::shared_ptr<SignatureCheckerBase> MakeSignatureCheckerRSASHA1(std::uint64_t logInstance)
{
    return std::make_shared<SignatureCheckerBCrypt>(logInstance, L"RSA", L"SHA1");
}

// The certificates and the start packet are kept because a hash chain can be created many times,
// after a restart or a change of algorithm.
WatermarkAnalyzerZEB::WatermarkAnalyzerZEB(std::uint64_t logInstance, const CertificateMap& certificates,
                                           std::int32_t interval,
                                           std::shared_ptr<std::vector<std::uint8_t>> startPacket)
    : m_logInstance(logInstance),
      m_certificates(certificates),
      m_interval(interval),
      m_startPacket(std::move(startPacket))
{}

bool WatermarkAnalyzerZEB::ProcessRtpPacket(RtpPacket* packet, const zebbase::Time& time)
{
    // Reset before the null test, so even a call without a packet starts the count again.
    m_videoPacketsSinceStamping = 0;
    if (!packet)
        return true;
    // Collects the keys of the calculators that this packet has an entry for; the others are
    // charged with a miss below.
    std::set<int> named;
    StampingEntryReader reader(packet->m_payload, packet->m_payloadLength);
    for (StampingEntry entry; reader.Next(entry);) {
        switch (entry.tag) {
        case tagLegacyChecksum:
            // The local clock is used instead of the packet's time because StampingStopped
            // compares this value with Time::Now().
            m_lastStampingTime = zebbase::Time::Now();
            named.insert(keyLegacy);
            if (!m_calculators.count(keyLegacy)) {
                ZEBBASE_LOG_FOR(m_logInstance, 0,
                                "Adding legacy watermarking calculator to list of watermarking calculators");
                m_calculators[keyLegacy] = MakeLegacyCalculator(m_logInstance);
            }
            break;
        case tagHash:
        case tagSignature:
            m_lastStampingTime = zebbase::Time::Now();
            // Only a hash entry keeps the chain alive: signatures alone compare nothing.
            if (entry.tag == tagHash)
                named.insert(keyHashChain);
            // The hash algorithm goes first: a change creates the calculator that the signature
            // checker is attached to, and clears the remembered signature algorithm. An
            // unsupported hash leaves no calculator, hence the test before the second call.
            ChooseHashAlgorithm(entry.HashAlgorithm());
            if (m_calculators.count(keyHashChain))
                ChooseSignatureAlgorithm(entry.SignatureAlgorithm());
            break;
        default:
            break;
        }
    }
    // Entries ahead of the malformed one have already taken effect, so the restart also drops
    // calculators that this packet has just created.
    if (reader.Malformed()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Invalid stamping rtp packet, restarting watermark analyzer");
        Restart();
        return true;
    }

    // The loop runs over the fixed keys and not over the map, so erasing an element does not
    // disturb it. A count of 10 still keeps the calculator; 11 removes it.
    for (const int key : {keyLegacy, keyHashChain}) {
        const auto found = m_calculators.find(key);
        if (found == m_calculators.end() || named.count(key))
            continue;
        if (++found->second->m_missedStampingPackets > kMaxMissedStampingPackets) {
            if (key == keyLegacy)
                ZEBBASE_LOG_FOR(m_logInstance, 0, "Removing legay calculator from list of watermarking calculators");
            else
                ZEBBASE_LOG_FOR(m_logInstance, 0,
                                "Removing new style calculator from list of watermarking calculators");
            m_calculators.erase(found);
        }
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0, "Processing stamping rtp packet in all watermarking calculators");
    // Runs after the selection, so a new calculator also sees the packet that brought it in.
    for (const auto& [key, calculator] : m_calculators)
        calculator->Process(packet, time, PacketKind::Stamping);
    return true;
}

void WatermarkAnalyzerZEB::ChooseHashAlgorithm(std::uint32_t id)
{
    // Naming the current algorithm again must not replace the calculator, which would lose its
    // state. If the chain was removed meanwhile, the same id does create a new one.
    if (id == hashUnchanged || (m_calculators.count(keyHashChain) && id == m_hashAlgorithm))
        return;
    m_hashAlgorithm = id;
    // The new calculator has been given no checker yet. Without this reset, an unchanged signature
    // id would return early in ChooseSignatureAlgorithm and leave it without one.
    m_signatureAlgorithm = 0;
    switch (id) {
    case hashMD5:
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding MD5 watermarking calculator to list of watermarking calculators");
        m_calculators[keyHashChain] = MakeHashCalculatorMD5(m_logInstance, m_startPacket);
        break;
    case hashSHA1:
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding SHA1 watermarking calculator to list of watermarking calculators");
        m_calculators[keyHashChain] = MakeHashCalculatorSHA1(m_logInstance, m_startPacket);
        break;
    case hashSHA256:
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Adding SHA256 watermarking calculator to list of watermarking calculators");
        m_calculators[keyHashChain] = MakeHashCalculatorSHA256(m_logInstance, m_startPacket);
        break;
    default:
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Unsupported hash algorithm ID " << id);
        m_calculators.erase(keyHashChain);
        break;
    }
}

void WatermarkAnalyzerZEB::ChooseSignatureAlgorithm(std::uint32_t id)
{
    if (id == m_signatureAlgorithm)
        return;
    m_signatureAlgorithm = id;
    // at() throws when there is no hash chain, so the caller has to test for it first.
    auto& calculator = *m_calculators.at(keyHashChain);
    if (id == kSignatureRsaSha1) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Creating signature checker for RSA SHA1");
        calculator.SetSignatureChecker(MakeSignatureCheckerRSASHA1(m_logInstance), m_certificates);
    } else {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Unsupported signature algorithm ID " << id);
        // The null checker takes away the one set for the earlier id, so signatures are no longer
        // checked with it.
        calculator.SetSignatureChecker(nullptr, m_certificates);
    }
}

// Applies one of two rules: a time limit if an interval is signalled, or packet count plus silence
// if it is 0. With a negative interval neither applies and the result is false. Before the first
// legacy, hash or signature entry the last stamping time is undefined, and the result is false as
// well.
bool WatermarkAnalyzerZEB::StampingStopped(const RtpPacket& packet)
{
    const auto now = zebbase::Time::Now();
    if (m_interval > 0 && !m_lastStampingTime.IsUndefined()) {
        // With an interval of 10 s, 15 s of silence are still accepted and anything longer is not.
        if (now.ToSeconds() - m_lastStampingTime.ToSeconds() > m_interval + kIntervalGraceSeconds) {
            // The condition stays true for later packets until stamping resumes; testing for
            // calculators logs the message once instead of for each packet.
            if (!m_calculators.empty())
                ZEBBASE_LOG_FOR(m_logInstance, 2,
                                "No stamping packet received for the last "
                                    << m_interval + static_cast<std::int32_t>(kIntervalGraceSeconds)
                                    << "s (watermarking interval is " << m_interval
                                    << "s), restarting watermark analyzer");
            return true;
        }
    } else if (m_interval == 0) {
        ++m_videoPacketsSinceStamping;
        // The marker bit ends a video frame in the usual RTP formats, so the stop is declared at
        // such a packet and not in the middle of a frame.
        if (packet.GetMarker() && !m_lastStampingTime.IsUndefined() &&
            m_videoPacketsSinceStamping > kVideoPacketsWithoutStamping) {
            const auto silence = now - m_lastStampingTime;
            // The uncertainty is subtracted so that the silence has lasted more than 10 s even in
            // the worst case: 10.4 s measured with an uncertainty of 0.5 s count as 9.9 s and are
            // not enough.
            if (silence.ticks - static_cast<std::int64_t>(silence.uncertainty) > kSilenceTicks) {
                if (!m_calculators.empty())
                    ZEBBASE_LOG_FOR(m_logInstance, 2,
                                    "No stamping packet received for the last "
                                        << m_videoPacketsSinceStamping
                                        << " video packets, restarting watermark analyzer");
                return true;
            }
        }
    }
    return false;
}

Watermark WatermarkAnalyzerZEB::CheckRtpPacket(RtpPacket* packet, const zebbase::Time& time)
{
    if (!packet)
        return Watermark::NotSet;
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Processing video rtp packet with total length "
                        << packet->m_length << (packet->GetMarker() ? ", marker bit is set" : ""));
    if (StampingStopped(*packet)) {
        if (!m_calculators.empty())
            Restart();
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Watermark is not set");
        return Watermark::NotSet;
    }
    Watermark combined = Watermark::NotSet;
    // There is no early exit on a bad verdict, because each calculator has to see each video
    // packet. NotValid from one of them outweighs the rest; otherwise the verdict that ranks
    // highest in the enumeration wins. Without calculators the result stays NotSet.
    for (const auto& [key, calculator] : m_calculators) {
        const Watermark verdict = calculator->Process(packet, time, PacketKind::Video);
        if (verdict == Watermark::NotValid)
            combined = Watermark::NotValid;
        else if (combined != Watermark::NotValid)
            combined = std::max(combined, verdict);
    }
    return combined;
}

void WatermarkAnalyzerZEB::Restart()
{
    ZEBBASE_LOG_FOR(m_logInstance, 2, "Restarting watermark analyzer");
    m_calculators.clear();
    // With the ids cleared, the next entries choose afresh. An entry with hashUnchanged then
    // starts no chain; one that names an algorithm is needed. The last stamping time is kept.
    m_hashAlgorithm = 0;
    m_signatureAlgorithm = 0;
}

// Intervals come from the hash chain alone. When the result is false, the caller's interval is
// left untouched. Reading does not clear the pending interval, so a second call before the next
// packet gives the same answer.
bool WatermarkAnalyzerZEB::GetWatermarkInterval(WatermarkInterval& interval)
{
    const auto found = m_calculators.find(keyHashChain);
    if (found == m_calculators.end() || found->second->PendingInterval().state == Watermark::NotSet)
        return false;
    const auto& pending = found->second->PendingInterval();
    interval.start.ticks = pending.start.ticks;
    interval.start.uncertainty = pending.start.uncertainty;
    interval.end.ticks = pending.end.ticks;
    interval.end.uncertainty = pending.end.uncertainty;
    interval.state = pending.state;
    return true;
}

} // namespace zebmm::rtp
