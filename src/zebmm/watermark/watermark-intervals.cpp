// The hash-chain calculator's stored intervals and its signature entries.

#include "zebbase/log/log-statement.h"
#include "zebmm/watermark/watermark-calculator-bcrypt.h"

#include <algorithm>

namespace zebmm::rtp {

// Files the stretch from m_lastHashTime to time under its end in milliseconds. The caller must
// have a defined m_lastHashTime, must have set m_watermark for this stretch, and moves
// m_lastHashTime on only afterwards.
bool WatermarkCalculatorBCrypt::StoreInterval(const zebbase::Time& time, bool discontinuity)
{
    const std::int64_t startMs = m_lastHashTime.ToMilliseconds(), nowMs = time.ToMilliseconds();
    // What was stored before a step back in time or a lost stamping packet no longer joins with what follows: else a
    // forged stretch could be joined to a genuine signature replayed after it.
    if (nowMs < startMs) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Discarding negative watermark interval from " << m_lastHashTime.ToString() << " to "
                                                                       << time.ToString()
                                                                       << " and clearing start rtp packet");
        m_startPacket.reset();
        ForgetStretches();
        return false;
    }
    // Without a discontinuity a stretch of no length is stored like any other, since two hash
    // entries may share a time.
    if (nowMs == startMs && discontinuity) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Discarding null watermark interval at " << m_lastHashTime.ToString()
                                                                 << " after a discontinuity");
        ForgetStretches();
        return false;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Storing watermark interval from " << m_lastHashTime.ToString() << " to " << time.ToString());
    // A stretch counts as valid only while the last start-hash comparison succeeded.
    const Watermark state = m_watermark != Watermark::NotValid && m_startHashWatermark == Watermark::HashValid
                                ? Watermark::HashValid
                                : Watermark::NotValid;
    const auto stored = m_intervals.find(nowMs);
    if (stored != m_intervals.end()) {
        // The key moves to the back of the order list. Each key must be there exactly once, or
        // EvictIntervals would look up an interval that is already gone.
        m_intervalOrder.remove(nowMs);
        auto& interval = stored->second;
        // Picks the lower enumerator, so the outcome depends on the order in which Watermark
        // declares its values.
        interval.state = std::min(interval.state, state);
        // Hashes at 1000, 2000 and 2000 ms first store 1000 to 2000, then a stretch from 2000 to
        // 2000. The earlier start is kept, so the interval remains 1000 to 2000.
        if (interval.start.ToMilliseconds() > startMs)
            interval.start = m_lastHashTime;
    } else {
        m_intervals.emplace(nowMs, WatermarkInterval(m_lastHashTime, time, state));
    }
    m_intervalOrder.push_back(nowMs);
    EvictIntervals();
    return true;
}

void WatermarkCalculatorBCrypt::ForgetStretches()
{
    // The map and its order list must be emptied together. The flagged hashes go as well, so a
    // signature that arrives late finds no hash from before the break.
    m_intervals.clear();
    m_intervalOrder.clear();
    m_flaggedHashes.clear();
}

// The oldest interval goes; the next one takes over its start when it continues it with the same verdict.
void WatermarkCalculatorBCrypt::EvictIntervals()
{
    while (m_intervals.size() > kMaxIntervals) {
        const auto oldest = m_intervals.find(m_intervalOrder.front());
        // A copy, because the erase below destroys the element that is still needed for the
        // comparison.
        const WatermarkInterval removed = oldest->second;
        m_intervals.erase(oldest);
        m_intervalOrder.pop_front();
        // At least kMaxIntervals entries remain after the erase, so front and at have something to
        // find. With 0 to 1000 removed and 1000 to 2000 next, both of one verdict, the latter
        // becomes 0 to 2000.
        auto& next = m_intervals.at(m_intervalOrder.front());
        if (next.state == removed.state && next.start.ToMilliseconds() == removed.end.ToMilliseconds())
            next.start = removed.start;
    }
}

void WatermarkCalculatorBCrypt::ProcessSignature(const StampingEntry& entry)
{
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Processing signature entry with tag 0x104, length of transmitted signature is "
                        << entry.DataLength());
    if (!m_signatureChecker) {
        m_signatureVerified = false;
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: No signature checker available");
        ApplyImmediateVerdict();
        return;
    }
    const auto sequence = entry.SequenceNumber();
    const auto flagged = m_flaggedHashes.find(sequence);
    if (flagged == m_flaggedHashes.end()) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "No hash found that has been transmitted for sequence number " << sequence);
        // m_signatureVerified is left alone here: a signature without a known hash says nothing
        // about the last one checked.
        ApplyImmediateVerdict();
        return;
    }
    // The check comes first because ReportJoinedInterval reads its result. The erase comes last
    // because the time is passed by reference into the map element. A flagged hash serves one
    // signature entry, whether that passes or fails.
    m_signatureVerified = CheckSignature(sequence, flagged->second, entry);
    ReportJoinedInterval(flagged->second.time);
    m_flaggedHashes.erase(flagged);
    ApplyImmediateVerdict();
}

// A signature counts only when a certificate's key verifies it now.
bool WatermarkCalculatorBCrypt::CheckSignature(std::uint32_t sequence, const FlaggedHash& flagged,
                                               const StampingEntry& entry)
{
    // The certificates are tried in ascending order of their time until one verifies. One that
    // yields no usable key is passed over.
    for (const auto& [from, certificate] : m_certificates) {
        UpdatePublicKey(certificate);
        if (!m_publicKeyBlob)
            continue;
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Checking transmitted hash signature for sequence number " << sequence);
        if (m_signatureChecker->Check(flagged.hash->data(), flagged.hash->size(), entry.Data(), entry.DataLength(),
                                      m_publicKeyBlob->data(), m_publicKeyBlob->size())) {
            ZEBBASE_LOG_FOR(m_logInstance, 0, "Signature has been successfully verified");
            return true;
        }
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Signature could not be verified");
    }
    return false;
}

// Joins the contiguous stored intervals of one verdict that end at the signed hash.
void WatermarkCalculatorBCrypt::ReportJoinedInterval(const zebbase::Time& end)
{
    zebbase::Time start = end;
    Watermark joined = Watermark::NotSet;
    for (;;) {
        const auto stored = m_intervals.find(start.ToMilliseconds());
        if (stored == m_intervals.end())
            break;
        const auto& interval = stored->second;
        if (joined == Watermark::NotSet)
            joined = interval.state;
        // Besides a change of verdict, an interval without length ends the walk: start would not
        // move, and the loop would find the same interval forever.
        if (interval.start.ToMilliseconds() >= interval.end.ToMilliseconds() || interval.state != joined)
            break;
        // Steps back to the interval that ends where this one starts. With 1000 to 2000 and 2000
        // to 3000 both HashValid and the signed hash at 3000, start goes to 2000, then 1000, and
        // 1000 to 3000 is reported.
        start = interval.start;
    }
    if (joined == Watermark::NotSet) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "No watermark interval found before " << end.ToString());
        return;
    }
    const auto from = start.ToString(), to = end.ToString();
    if (joined == Watermark::NotValid)
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Concatenated watermark interval for invalid hashes goes from " << from << " to " << to);
    else
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Concatenated watermark interval for valid hashes goes from " << from << " to " << to);
    // Only a valid run with a verified signature leaves this default, so a reported interval is
    // never merely HashValid.
    Watermark result = Watermark::NotValid;
    if (joined == Watermark::HashValid && m_signatureVerified) {
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Upgrading watermark interval for valid hashes from " << from << " to " << to
                                                                              << " because signature is valid");
        result = Watermark::SignedHashValid;
    } else if (joined == Watermark::HashValid) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Downgrading watermark interval for valid hashes from "
                            << from << " to " << to
                            << (m_publicKeyBlob ? " because signature is not valid"
                                                : " because signature could not be verified without public key"));
    }
    m_pendingInterval = {start, end, result};
}

void WatermarkCalculatorBCrypt::ApplyImmediateVerdict()
{
    // Changes the current verdict without waiting for the next hash entry. Raising it needs a
    // matching start hash as well, and NotValid is not touched by either branch.
    if (m_signatureVerified && m_watermark == Watermark::HashValid && m_startHashWatermark == Watermark::HashValid) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Elevating watermark state right away to signed hash valid");
        m_watermark = Watermark::SignedHashValid;
    } else if (!m_signatureVerified && m_watermark == Watermark::SignedHashValid) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Downgrading watermark state right away to hash valid");
        m_watermark = Watermark::HashValid;
    }
}

} // namespace zebmm::rtp
