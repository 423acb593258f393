// The base of the watermark calculators, each of which verifies one stamping scheme. The analyzer that owns a
// calculator tells it each packet's kind: the stamping packets it reads itself, and the video packets it judges.
// One stream's analyzer calls it, on the thread that delivers the stream's packets; it has no lock.
#pragma once

#include "zebbase/time/time.h"
#include "zebmm/rtp/rtp-packet.h"
#include "zebmm/watermark/signature-checker-base.h"
#include "zebmm/watermark/watermark-interval.h"

#include <cstdint>
#include <memory>

namespace zebmm::rtp {

enum class PacketKind { Stamping, Video };

class WatermarkCalculatorBase {
public:
    explicit WatermarkCalculatorBase(std::uint64_t logInstance) : m_logInstance(logInstance) {}
    WatermarkCalculatorBase(const WatermarkCalculatorBase&) = delete;
    WatermarkCalculatorBase& operator=(const WatermarkCalculatorBase&) = delete;
    virtual ~WatermarkCalculatorBase() = default;

    // The verdict that holds after the packet.
    virtual Watermark Process(RtpPacket* packet, const zebbase::Time& time, PacketKind kind) = 0;

    // An empty checker removes the current one. The certificates are copied unless they are this calculator's own.
    void SetSignatureChecker(std::shared_ptr<SignatureCheckerBase> checker, const CertificateMap& certificates);

    const WatermarkInterval& PendingInterval() const { return m_pendingInterval; }

    // Stamping packets in a row without this calculator's entry; the analyzer counts them.
    std::uint32_t m_missedStampingPackets = 0;

protected:
    // Makes the public key of a certificate the one in use.
    virtual void UpdatePublicKey(const Certificate&) {}
    // A signature verified under the removed checker no longer counts.
    virtual void SignatureCheckerRemoved() {}

    std::shared_ptr<SignatureCheckerBase> m_signatureChecker;
    CertificateMap m_certificates;
    Certificate m_currentCertificate;
    std::uint16_t m_lastStampingSequence = 0;
    bool m_haveStampingSequence = false;
    const std::uint64_t m_logInstance;
    WatermarkInterval m_pendingInterval;
};

} // namespace zebmm::rtp
