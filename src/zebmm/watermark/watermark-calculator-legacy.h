// Verifies the legacy stamping scheme: a running 32-bit sum of big-endian words over a fixed 32-byte slice of every
// video packet and over each stamping packet, whose checksum entry carries the camera's sum. Each stamping packet
// judges the stretch before it; the first only seeds the sum. It has no key, so it shows loss and damage, not origin.
#pragma once

#include "zebmm/watermark/watermark-calculator-base.h"

#include <cstddef>
#include <cstdint>

namespace zebmm::rtp {

class WatermarkCalculatorLegacy : public WatermarkCalculatorBase {
public:
    using WatermarkCalculatorBase::WatermarkCalculatorBase;

    Watermark Process(RtpPacket* packet, const zebbase::Time& time, PacketKind kind) override;

    static constexpr std::size_t kSliceLength = 32;

private:
    Watermark ProcessStamping(const RtpPacket& packet);
    void ProcessVideo(const RtpPacket& packet);
    // Adds the whole big-endian words; up to 3 trailing bytes are left out.
    void Calculate(const std::uint8_t* data, std::size_t length);

    std::uint32_t m_checksum = 0;
    Watermark m_state = Watermark::NotSet;
    bool m_initialized = false;
};

} // namespace zebmm::rtp
