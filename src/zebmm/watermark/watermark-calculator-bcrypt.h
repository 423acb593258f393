// Verifies the hash-chain stamping scheme. A running hash (MD5, SHA-1 or SHA-256) covers the RTP payloads of every
// packet in arrival order, padding included; each hash entry of a stamping packet transmits the camera's value, which
// is compared and then chained on, and the stamping packet's own payload follows its entries. A start hash covers
// the transmitted hash and the first packet of a frame. The stretches between hash entries are stored as intervals;
// a flagged hash is kept until its signature entry comes, which is checked with the certificates' RSA keys and joins
// the contiguous stored intervals of one verdict that end at that hash into the interval reported to the host.
// One stream's analyzer calls it, on the thread that delivers the stream's packets; it has no lock.
#pragma once

#include "zebmm/watermark/hash-calculator-bcrypt.h"
#include "zebmm/watermark/stamping-entry-reader.h"
#include "zebmm/watermark/watermark-calculator-base.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace zebmm::rtp {

using ByteBuffer = std::shared_ptr<std::vector<std::uint8_t>>;

class WatermarkCalculatorBCrypt : public WatermarkCalculatorBase {
public:
    static constexpr std::size_t kMaxFlaggedHashes = 256;
    static constexpr std::size_t kMaxIntervals = 256;

    // algorithm: "MD5", "SHA1" or "SHA256". An empty start packet makes the next video packet the first one.
    WatermarkCalculatorBCrypt(std::uint64_t logInstance, const wchar_t* algorithm, ByteBuffer startPacket);

    Watermark Process(RtpPacket* packet, const zebbase::Time& time, PacketKind kind) override;

    std::size_t FlaggedHashes() const { return m_flaggedHashes.size(); }
    std::size_t StoredIntervals() const { return m_intervals.size(); }
    const ByteBuffer& PublicKeyBlob() const { return m_publicKeyBlob; }
    bool SignatureVerified() const { return m_signatureVerified; }

protected:
    void UpdatePublicKey(const Certificate& certificate) override;
    void SignatureCheckerRemoved() override;

private:
    struct FlaggedHash {
        zebbase::Time time;
        ByteBuffer hash;
    };

    void ProcessVideo(const RtpPacket& packet);
    void ProcessEntries(const RtpPacket& packet, const zebbase::Time& time, bool discontinuity);
    // False when a failure to hash ends the walk.
    bool ProcessHash(const StampingEntry& entry, const zebbase::Time& time, bool discontinuity);
    bool FeedStartHash(const StampingEntry& entry);
    void ProcessStartHash(const StampingEntry& entry);
    void ProcessSignature(const StampingEntry& entry);
    void LimitFlaggedHashes();

    // The stored intervals and the signature entries. False when the stretch was discarded, and with it what was
    // stored before.
    bool StoreInterval(const zebbase::Time& time, bool discontinuity);
    void ForgetStretches();
    void EvictIntervals();
    bool CheckSignature(std::uint32_t sequence, const FlaggedHash& flagged, const StampingEntry& entry);
    void ReportJoinedInterval(const zebbase::Time& end);
    void ApplyImmediateVerdict();

    HashCalculatorBCrypt m_hashCalculator;
    HashCalculatorBCrypt m_startHashCalculator;
    bool m_takeNextPacketAsStart;
    ByteBuffer m_startPacket;
    std::map<std::uint32_t, FlaggedHash> m_flaggedHashes;
    bool m_signatureVerified = false;
    ByteBuffer m_publicKeyBlob;
    Watermark m_watermark = Watermark::NotSet;
    Watermark m_startHashWatermark = Watermark::NotSet;
    zebbase::Time m_lastHashTime;
    std::map<std::int64_t, WatermarkInterval> m_intervals; // by end in milliseconds
    std::list<std::int64_t> m_intervalOrder;               // keys of m_intervals as last stored
};

} // namespace zebmm::rtp
