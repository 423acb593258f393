// Turns an MPEG-2 video elementary stream carried by RFC 2250 into one frame per picture, cut at its start codes: a
// frame holds the headers before the picture and its slices, each unit behind 00 00 01, and is finished by the first
// non-slice start code after its slices; the MPEG-2 parser then gives its type. A start code may span packets.
// Called one packet at a time under the stream's lock.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

#include <vector>

namespace zebmm::rtp {

class DeencapsulatorMpeg2 : public DeencapsulatorBase {
public:
    explicit DeencapsulatorMpeg2(IEncodedFrameFactory* frameFactory);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    void PostProcessFrame(FramePtr& frame, const RtpPacket& packet) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

private:
    enum class State { NoPicture, Headers, Slices };

    void StartCode(std::uint8_t value, const RtpPacket& packet, Watermark verdict);
    void Restart();

    State m_state = State::NoPicture;
    std::vector<std::uint8_t> m_work; // the bytes held from the last payload, then this payload's data
    std::size_t m_held = 0;           // bytes at the end of the last payload that may begin a start code
    bool m_brokenPending = false;
};

} // namespace zebmm::rtp
