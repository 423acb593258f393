/*
 * Judges a stamped packet stream one hash entry at a time and keeps the state that later entries
 * need. Process is the way in: it walks a stamping packet's entries or looks at a video packet's
 * frame position, and only then adds the payload to the running hash. ProcessHash sets the
 * verdict, files the stretch, seeds the next hash and the start hash, and remembers flagged hashes
 * for ProcessSignature. ProcessStartHash can still revoke the interval just filed. m_lastHashTime
 * ties them together, as the start of the next stretch and the key of the last one.
 */
#include "zebmm/watermark/watermark-calculator-bcrypt.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/platform/crypto.h"
#include "zebmm/watermark/rsa-public-key-blob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zebmm::rtp {
namespace {

// Bit mask tested against an entry's flags, so other bits may be set beside it.
constexpr std::uint32_t kFlagWillBeSigned = 1;
constexpr std::string_view kRsaEncryption = "1.2.840.113549.1.1.1"; // RFC 8017 A.1

// The calculator must be finalized and the lengths already compared. The comparison runs over the
// entry's length alone, so a shorter entry would match on a prefix and an empty one would match
// anything.
bool Matches(const HashCalculatorBCrypt& calculator, const StampingEntry& entry)
{
    return std::memcmp(calculator.GetHash(), entry.Data(), entry.DataLength()) == 0;
}

} // namespace

// Members are initialized in the order the class declares them. m_takeNextPacketAsStart is
// declared before m_startPacket, so the null test sees the argument before it is moved from;
// swapping the two declarations would make the test true every time.
WatermarkCalculatorBCrypt::WatermarkCalculatorBCrypt(std::uint64_t logInstance, const wchar_t* algorithm,
                                                     ByteBuffer startPacket)
    : WatermarkCalculatorBase(logInstance),
      m_hashCalculator(logInstance, algorithm),
      m_startHashCalculator(logInstance, algorithm),
      m_takeNextPacketAsStart(!startPacket),
      m_startPacket(std::move(startPacket))
{}

Watermark WatermarkCalculatorBCrypt::Process(RtpPacket* packet, const zebbase::Time& time, PacketKind kind)
{
    // An interval reported by a signature entry lasts until the next call, even if that call
    // passes no packet.
    if (m_pendingInterval.state != Watermark::NotSet)
        m_pendingInterval = {};
    // This test comes before the null test, so a call without a packet also gets NotSet while the
    // running hash is in error. Dropping m_signatureVerified keeps an earlier signature from
    // lifting a later matching hash to SignedHashValid.
    if (m_hashCalculator.HasError()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Skipping processing of rtp packet because hash calculator is in error state");
        m_signatureVerified = false;
        return Watermark::NotSet;
    }
    if (!packet)
        return m_watermark;

    if (kind == PacketKind::Stamping) {
        const auto sequence = packet->GetSequenceNumber();
        // The cast makes the 16-bit sequence number wrap: after 65535 the expected value is 0, not
        // 65536. The first stamping packet has no predecessor and is no discontinuity, while a
        // repeated number is one: after 5 comes 5, but 6 was expected.
        const bool discontinuity =
            m_haveStampingSequence && sequence != static_cast<std::uint16_t>(m_lastStampingSequence + 1);
        m_lastStampingSequence = sequence;
        m_haveStampingSequence = true;
        ProcessEntries(*packet, time, discontinuity);
    } else {
        ProcessVideo(*packet);
    }

    // The payload is added after its entries are processed. A hash entry closes the stretch before
    // its own packet, so this payload belongs to the next stretch; adding it earlier would make
    // the comparison fail. The error state is asked again because the entries may have changed it.
    if (m_hashCalculator.HasError())
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Skipping processing of rtp packet because hash calculator is in error state");
    else
        m_hashCalculator.Add(packet->m_payload, packet->m_payloadLength);
    return m_watermark;
}

void WatermarkCalculatorBCrypt::ProcessVideo(const RtpPacket& packet)
{
    if (m_takeNextPacketAsStart) {
        const std::uint8_t* payload = packet.m_payload;
        // A payload of the same size reuses the held buffer, and any other size gets a new one.
        // The bytes are copied because the start hash needs them after this packet is gone.
        if (!m_startPacket || m_startPacket->size() != packet.m_payloadLength)
            m_startPacket = std::make_shared<std::vector<std::uint8_t>>(payload, payload + packet.m_payloadLength);
        else
            std::copy(payload, payload + packet.m_payloadLength, m_startPacket->begin());
        m_takeNextPacketAsStart = false;
    }
    // The start packet is the first packet of a frame.
    if (packet.GetMarker())
        m_takeNextPacketAsStart = true;
}

void WatermarkCalculatorBCrypt::ProcessEntries(const RtpPacket& packet, const zebbase::Time& time, bool discontinuity)
{
    StampingEntryReader reader(packet.m_payload, packet.m_payloadLength);
    for (StampingEntry entry; reader.Next(entry);) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Tag " << entry.tag << " with length " << entry.length << " found");
        switch (entry.tag) {
        case tagHash:
            // A hashing failure ends the walk, and the entries left in this packet are not read.
            if (!ProcessHash(entry, time, discontinuity))
                return;
            break;
        case tagSignature:
            ProcessSignature(entry);
            break;
        case tagStartHash:
            ProcessStartHash(entry);
            break;
        default:
            // Continues the loop, not the switch, so an unknown tag skips the limit check; it
            // cannot have added a flagged hash.
            continue;
        }
        LimitFlaggedHashes();
    }
}

bool WatermarkCalculatorBCrypt::ProcessHash(const StampingEntry& entry, const zebbase::Time& time, bool discontinuity)
{
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Processing hash entry with tag 0x103, length of transmitted hash is " << entry.DataLength());
    m_missedStampingPackets = 0;

    // A hash of the wrong length is a failed comparison: its stretch is judged, and nothing is chained or stored.
    if (entry.DataLength() != m_hashCalculator.GetHashLength()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Length of transmitted hash " << entry.DataLength()
                                                             << " does not match hash length of hash calculator "
                                                             << m_hashCalculator.GetHashLength());
        // The verdict is set before StoreInterval, which derives the interval's state from it. The
        // running hash is not finalized here, so the next hash entry is compared with a value that
        // covers this stretch too.
        m_watermark = Watermark::NotValid;
        // The first hash entry has no earlier one to start an interval from, so it files none.
        if (!m_lastHashTime.IsUndefined())
            StoreInterval(time, discontinuity);
        m_lastHashTime = time;
        return true;
    }

    // The hash of an entry whose stretch was discarded starts a new chain, and no signature joins onto it.
    bool discarded = false;
    if (!m_hashCalculator.IsActive()) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Hash calculator not yet active");
    } else if (!m_hashCalculator.Finalize()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to finalize hash object of hash calculator");
    } else {
        // The verdict must be settled before StoreInterval reads it. m_signatureVerified stems
        // from an earlier signature entry and stays in force until another one fails, the checker
        // goes or the hash calculator reports an error.
        if (!Matches(m_hashCalculator, entry)) {
            ZEBBASE_LOG_FOR(m_logInstance, 0,
                            "Transmitted hash does not match calculated hash, watermark is not valid");
            m_watermark = Watermark::NotValid;
        } else if (m_signatureVerified) {
            ZEBBASE_LOG_FOR(m_logInstance, 0,
                            "Transmitted hash matches calculated hash and signature of a previoulsy transmitted hash "
                            "has been successfully verified, signed hash watermark is valid");
            m_watermark = Watermark::SignedHashValid;
        } else {
            ZEBBASE_LOG_FOR(m_logInstance, 0,
                            "Transmitted hash matches calculated hash but signature of transmitted hash has not yet "
                            "been successfully verified, hash watermark is valid");
            m_watermark = Watermark::HashValid;
        }
        // The result matters here, unlike in the wrong-length case above, because this hash may
        // still be flagged and stored below.
        if (!m_lastHashTime.IsUndefined())
            discarded = !StoreInterval(time, discontinuity);
    }

    if (m_hashCalculator.HasError()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Skipping adding of transmitted hash to hash object because hash calculator is in "
                        "error state");
    } else {
        // The transmitted hash seeds the next stretch, not the calculated one. After a damaged
        // stretch the calculation thus continues from the camera's value, and the next stretch can
        // match again.
        if (!m_hashCalculator.Add(entry.Data(), entry.DataLength())) {
            ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to add transmitted hash to hash object");
            return false;
        }
        if ((entry.Flags() & kFlagWillBeSigned) && !discarded) {
            const auto sequence = entry.SequenceNumber();
            ZEBBASE_LOG_FOR(m_logInstance, 0,
                            "Transmitted hash is flagged, that means this hash will be transmitted again with a "
                            "signature, storing hash by its sequence number "
                                << sequence << ", hash timestamp is " << time.ToString());
            // The time is the key under which StoreInterval filed the stretch that ends at this
            // hash, which is where ReportJoinedInterval begins its walk. A hash with a sequence
            // number already held replaces the older one.
            m_flaggedHashes[sequence] = {
                time, std::make_shared<std::vector<std::uint8_t>>(entry.Data(), entry.Data() + entry.DataLength())};
        }
    }
    if (!FeedStartHash(entry))
        return false;
    // Moved only now, since StoreInterval needs the previous hash time as the start of the
    // stretch.
    m_lastHashTime = time;
    return true;
}

// The start hash covers the transmitted hash and then the start packet held at that moment.
bool WatermarkCalculatorBCrypt::FeedStartHash(const StampingEntry& entry)
{
    // No start packet is held before the first video packet, or after StoreInterval dropped it
    // because time stepped back. This is no failure, so the entry walk goes on.
    if (!m_startPacket)
        return true;
    if (m_startHashCalculator.HasError()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Skipping adding of transmitted hash to start-hash object because start-hash "
                        "calculator is in error state");
        return true;
    }
    if (m_startHashCalculator.IsActive())
        m_startHashCalculator.Finalize(); // the start hash that nobody asked for is dropped
    // The order is part of the value: hash first, start packet second. Swapped, the result would
    // differ from the one transmitted.
    if (!m_startHashCalculator.Add(entry.Data(), entry.DataLength())) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to add transmitted hash to start-hash object");
        return false;
    }
    if (!m_startHashCalculator.Add(m_startPacket->data(), m_startPacket->size())) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Failed to add payload of I frame start rtp packet to start-hash object");
        return false;
    }
    return true;
}

void WatermarkCalculatorBCrypt::ProcessStartHash(const StampingEntry& entry)
{
    if (!m_startPacket) {
        ZEBBASE_LOG_FOR(m_logInstance, 0,
                        "Ignoring start-hash entry with tag 0x106 because start rtp packet is not available");
        return;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Processing start-hash entry with tag 0x106, length of transmitted hash is " << entry.DataLength());
    if (entry.DataLength() != m_startHashCalculator.GetHashLength()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Length of transmitted start-hash "
                            << entry.DataLength() << " does not match hash length of start-hash calculator "
                            << m_startHashCalculator.GetHashLength());
        return;
    }
    // Only FeedStartHash adds data to this calculator, so a start-hash entry needs a hash entry
    // before it.
    if (!m_startHashCalculator.IsActive()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Start-hash calculator not active");
        return;
    }
    if (!m_startHashCalculator.Finalize()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to finalize hash object of start-hash calculator");
        return;
    }
    if (Matches(m_startHashCalculator, entry)) {
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Transmitted start-hash matches calculated start-hash, watermark is valid");
        // A match affects only intervals stored from now on. The one filed by the preceding hash
        // entry used the earlier start-hash verdict and is not raised.
        m_startHashWatermark = Watermark::HashValid;
        return;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Transmitted start-hash does not match calculated start-hash, watermark is not valid");
    m_startHashWatermark = Watermark::NotValid;
    // The interval ending at the last hash was filed before its start hash could be compared, so a
    // mismatch is written back into it. None may be there, for example after the very first hash
    // entry.
    if (!m_lastHashTime.IsUndefined()) {
        const auto stored = m_intervals.find(m_lastHashTime.ToMilliseconds());
        if (stored != m_intervals.end())
            stored->second.state = Watermark::NotValid;
    }
}

// Beyond the limit every flagged hash goes whose time is ordered against the others; of hashes whose times overlap,
// the one stored last in the time index stays.
void WatermarkCalculatorBCrypt::LimitFlaggedHashes()
{
    if (m_flaggedHashes.size() <= kMaxFlaggedHashes)
        return;
    ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Clearing some stored hashes because there are too many of them");
    std::map<zebbase::Time, std::uint32_t> byTime;
    // Each distinct time keeps one sequence number, and those are the ones erased. With 257
    // distinct times all 257 hashes go. If sequences 4 and 9 have equivalent times, 9 overwrites 4
    // in the index, so 9 is erased and 4 stays.
    for (const auto& [sequence, flagged] : m_flaggedHashes)
        byTime[flagged.time] = sequence;
    for (const auto& [time, sequence] : byTime)
        m_flaggedHashes.erase(sequence);
}

void WatermarkCalculatorBCrypt::UpdatePublicKey(const Certificate& certificate)
{
    // Compares the pointers, not the bytes. The same certificate is parsed once, and a failure is
    // not tried again; an equal certificate in another buffer is parsed anew.
    if (certificate == m_currentCertificate)
        return;
    // The old key goes before anything can fail, so no early return below leaves the previous
    // certificate's key in use for this one.
    m_currentCertificate = certificate;
    m_publicKeyBlob.reset();
    if (!certificate) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Warning: Failed to update RSA public key because no certificate is available");
        return;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0,
                    "Creating X.509 certificate context with ASN encoding for a certificate with size "
                        << certificate->size());
    zebbase::platform::SubjectPublicKey key;
    // The reader takes a 32-bit size. Without this test the cast would cut a size of 4294967306
    // down to 10.
    const auto read = certificate->size() > UINT32_MAX
                          ? zebbase::platform::CertificateRead::NoContext
                          : zebbase::platform::ReadSubjectPublicKey(
                                certificate->data(), static_cast<std::uint32_t>(certificate->size()), key);
    if (read == zebbase::platform::CertificateRead::NoContext) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to create certificate context");
        return;
    }
    if (read == zebbase::platform::CertificateRead::NoInfo) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Certificate info field is not available");
        return;
    }
    // The key bits are parsed as an RSA key below, so any other algorithm stops here.
    if (key.algorithm != kRsaEncryption) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Unexpected public key algorithm " << key.algorithm << ", expected was "
                                                                  << std::string(kRsaEncryption));
        return;
    }
    ZEBBASE_LOG_FOR(m_logInstance, 0, "Parsing ASN1-DER coded block of length " << key.keyBits.size());
    std::string error;
    auto blob = RsaPublicKeyBlob(key.keyBits.data(), key.keyBits.size(), error);
    if (!blob) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, error);
        return;
    }
    m_publicKeyBlob = std::make_shared<std::vector<std::uint8_t>>(std::move(*blob));
}

void WatermarkCalculatorBCrypt::SignatureCheckerRemoved()
{
    // Without a checker no signature can be confirmed, but the hash comparison still stands. The
    // verdict therefore falls back one step, and NotValid and NotSet remain as they are.
    m_signatureVerified = false;
    if (m_watermark == Watermark::SignedHashValid)
        m_watermark = Watermark::HashValid;
}

} // namespace zebmm::rtp
