// The analyzer of the maker's stamped streams. From the entries of the stamping packets it chooses the calculators
// that run: the legacy checksum (key 1) and at most one hash chain (key 2) with or without an RSA signature checker.
// It feeds every calculator each stamping and video packet, combines their verdicts for each video packet, and starts
// afresh when the stamping stops or a stamping packet is malformed. Its watermark de-encapsulator owns it; it is
// called on the thread that delivers the stream's packets and has no lock.
#pragma once

#include "zebmm/watermark/signature-checker-base.h"
#include "zebmm/watermark/watermark-analyzer-base.h"
#include "zebmm/watermark/watermark-calculator-base.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zebmm::rtp {

enum CalculatorKey : int {
    keyLegacy = 1,
    keyHashChain = 2,
};

std::shared_ptr<WatermarkCalculatorBase> MakeLegacyCalculator(std::uint64_t logInstance);
std::shared_ptr<WatermarkCalculatorBase> MakeHashCalculatorMD5(std::uint64_t logInstance,
                                                               const std::shared_ptr<std::vector<std::uint8_t>>& start);
std::shared_ptr<WatermarkCalculatorBase>
MakeHashCalculatorSHA1(std::uint64_t logInstance, const std::shared_ptr<std::vector<std::uint8_t>>& start);
std::shared_ptr<WatermarkCalculatorBase>
MakeHashCalculatorSHA256(std::uint64_t logInstance, const std::shared_ptr<std::vector<std::uint8_t>>& start);
std::shared_ptr<SignatureCheckerBase> MakeSignatureCheckerRSASHA1(std::uint64_t logInstance);

class WatermarkAnalyzerZEB : public WatermarkAnalyzerBase {
public:
    // Without stamping for this long past the signalled interval, or for 1000 video packets and 10 s when none is
    // signalled, the analyzer starts afresh.
    static constexpr double kIntervalGraceSeconds = 5;
    static constexpr std::uint32_t kVideoPacketsWithoutStamping = 1000;
    static constexpr std::int64_t kSilenceTicks = 10 * zebbase::Time::TicksPerSecond;
    // A calculator whose entry is missing from this many stamping packets in a row goes.
    static constexpr std::uint32_t kMaxMissedStampingPackets = 10;

    WatermarkAnalyzerZEB(std::uint64_t logInstance, const CertificateMap& certificates, std::int32_t interval,
                         std::shared_ptr<std::vector<std::uint8_t>> startPacket);

    bool ProcessRtpPacket(RtpPacket* packet, const zebbase::Time& time) override;
    Watermark CheckRtpPacket(RtpPacket* packet, const zebbase::Time& time) override;
    void Restart() override;
    bool GetWatermarkInterval(WatermarkInterval& interval) override;

    const std::map<int, std::shared_ptr<WatermarkCalculatorBase>>& Calculators() const { return m_calculators; }

private:
    void ChooseHashAlgorithm(std::uint32_t id);
    void ChooseSignatureAlgorithm(std::uint32_t id);
    bool StampingStopped(const RtpPacket& packet);

    const std::uint64_t m_logInstance;
    std::map<int, std::shared_ptr<WatermarkCalculatorBase>> m_calculators;
    std::uint32_t m_videoPacketsSinceStamping = 0;
    std::uint32_t m_hashAlgorithm = 0;
    std::uint32_t m_signatureAlgorithm = 0;
    CertificateMap m_certificates;
    std::int32_t m_interval;
    std::shared_ptr<std::vector<std::uint8_t>> m_startPacket;
    zebbase::Time m_lastStampingTime;
};

} // namespace zebmm::rtp
