// De-encapsulators that need no knowledge of a codec: one frame per packet (G.711, G.726), one per packet behind a
// fixed 8-byte header (uncompressed audio), and whole packets, each behind its length, up to the marker bit (the
// maker's metadata streams). Called like every de-encapsulator: one packet at a time, under the stream's lock.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

namespace zebmm::rtp {

class DeencapsulatorCopyPacket : public DeencapsulatorBase {
public:
    using DeencapsulatorBase::DeencapsulatorBase;

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

    std::uint32_t m_frameType = eftAudio;
    bool m_wholePacket = false; // the whole RTP packet, or only its payload without padding

protected:
    bool AppendPacket(const RtpPacket& packet);
};

// Records of a u32 length in host byte order (little-endian) followed by the whole packet, up to the marker bit.
class DeencapsulatorConcatPacket : public DeencapsulatorCopyPacket {
public:
    using DeencapsulatorCopyPacket::DeencapsulatorCopyPacket;

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
};

// Each frame begins with 16000 as u32 big-endian, 2, 1, 0x40 and 0x00, then the payload.
class DeencapsulatorUncompressedAudio : public DeencapsulatorCopyPacket {
public:
    explicit DeencapsulatorUncompressedAudio(IEncodedFrameFactory* frameFactory);

    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

private:
    const std::uint32_t m_sampleRate = 16000;
    const std::uint32_t m_sampleBytes = 2;
    const std::uint32_t m_channels = 1;
};

} // namespace zebmm::rtp
