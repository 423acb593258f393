// Turns an H.263 stream carried by RFC 2190 (modes A, B and C) into one frame per picture. A frame keeps the payload
// header of the picture's first packet, whose EBIT is rewritten at the end with that of the last packet, followed by
// the picture's bits; a byte split between two packets (EBIT of one, SBIT of the next) is merged into one. Called one
// packet at a time under the stream's lock.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {

class DeencapsulatorH263 : public DeencapsulatorBase {
public:
    explicit DeencapsulatorH263(IEncodedFrameFactory* frameFactory);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;
    virtual bool AppendPayload(const RtpPacket& packet);

private:
    std::uint8_t m_pendingEndBits = 0;
    std::uint8_t m_pendingByte = 0;
    std::uint8_t m_firstByte = 0;
};

} // namespace zebmm::rtp
