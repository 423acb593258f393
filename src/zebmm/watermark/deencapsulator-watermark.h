// The de-encapsulator of a stamping stream. It hands each stamping packet to its analyzer, at the stamping stream's
// own clock time, and turns each interval that the analyzer completes into a frame for the host, with the
// certificate that applies at that time. The dispatcher asks its analyzer about every video packet. Called like every
// de-encapsulator: one packet at a time, under the stream's lock.
//
// An interval frame holds, little-endian: the start and the end as OLE Automation dates (doubles), the state as u32
// (1 to 4, any other value 0), u32 1 or 0 for a certificate, its length as u32 (0 without one) and its DER bytes.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"
#include "zebmm/watermark/watermark-analyzer-zeb.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zebmm::rtp {

class DeencapsulatorWatermark : public DeencapsulatorBase {
public:
    // Nobody fetches the interval frames yet; the queue keeps the newest ones.
    static constexpr std::size_t kQueueLimit = 64;

    DeencapsulatorWatermark(IEncodedFrameFactory* frameFactory, std::uint64_t logInstance,
                            const CertificateMap& certificates, std::uint32_t interval,
                            std::shared_ptr<std::vector<std::uint8_t>> startPacket);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

    WatermarkAnalyzerZEB* GetAnalyzer() { return m_analyzer.get(); }
    // The stamping time at which video packets are judged: that of the stamping packet that began the last interval
    // frame. It is converted on a copy of the clock reference, which video packets must not move.
    zebbase::Time VideoCheckTime() const;

private:
    bool WriteInterval(const WatermarkInterval& interval, const zebbase::Time& time);

    std::unique_ptr<WatermarkAnalyzerZEB> m_analyzer;
    CertificateMap m_certificates;
    std::uint64_t m_logInstance;
};

} // namespace zebmm::rtp
