// Turns an H.264 RTP stream (RFC 6184, non-interleaved mode: single NAL unit packets, STAP-A and FU-A) into one frame
// per access unit, ended by the marker bit. Every NAL unit is written behind a 4-byte big-endian length, with
// nal_ref_idc reduced to 0 or 1; the frame's type and priority come from its slices. Called one packet at a time under
// the stream's lock; messages of the last packet go to the log text.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {

class DeencapsulatorH264 : public DeencapsulatorBase {
public:
    explicit DeencapsulatorH264(IEncodedFrameFactory* frameFactory);

    // False when the packet's frame was dropped.
    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

private:
    bool DeencapH264Packet(const RtpPacket& packet, Watermark verdict);
    bool DeencapAggregate(const std::uint8_t* units, std::uint64_t length);
    bool DeencapFragment(const RtpPacket& packet, Watermark verdict);
    bool AppendNalUnit(std::uint32_t nri, std::uint32_t type, const std::uint8_t* data, std::uint64_t length);
    // An open FU-A unit that another unit interrupts: its frame is queued empty and broken, and the packet begins a
    // new frame, broken too. False when the packet cannot begin one.
    bool AbandonFragment(const RtpPacket& packet, Watermark verdict);

    bool m_fragmenting = false;
    std::uint32_t m_fuNalType = 0;
    std::uint64_t m_writeOffset = 0;
    std::uint64_t m_fuLengthOffset = 0;
    std::uint64_t m_fuNalSize = 0;
    bool m_fuSkipped = false; // the open FU-A unit is of a type that frames leave out
};

} // namespace zebmm::rtp
