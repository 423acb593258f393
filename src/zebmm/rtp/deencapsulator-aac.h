// Appends the access units of MPEG-4 AAC packets (RFC 3640, high bit-rate mode: 13-bit AU-size, 3-bit AU-Index) to
// audio frames, one frame per run of packets ended by the marker bit. The patcher has put an ADTS header before each
// unit. A unit larger than its packet is a fragment (RFC 3640 3.2.3), continued by the next packets up to the marker.
// Called one packet at a time under the stream's lock; messages go to the log text.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {

class DeencapsulatorAAC : public DeencapsulatorBase {
public:
    explicit DeencapsulatorAAC(IEncodedFrameFactory* frameFactory);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

private:
    bool AppendUnits(const RtpPacket& packet);
    bool Stop();

    std::uint64_t m_fragmentSize = 0; // AU-size of the fragmented unit being received
    std::uint64_t m_fragmentReceived = 0;
};

// Appends the payloads of an MPEG-4 visual stream (RFC 3016) unchanged, one frame per picture ended by the marker bit;
// the first VOP start code of a frame, in whichever packet, tells an I from a P frame.
class DeencapsulatorMpeg4 : public DeencapsulatorBase {
public:
    explicit DeencapsulatorMpeg4(IEncodedFrameFactory* frameFactory);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

private:
    void FindVop(const std::uint8_t* data, std::uint64_t length);
    void SetType(std::uint8_t codingByte);

    bool m_vopSeen = false;
    std::uint32_t m_matched = 0; // bytes of 00 00 01 B6 that ended the last payload
};

} // namespace zebmm::rtp
