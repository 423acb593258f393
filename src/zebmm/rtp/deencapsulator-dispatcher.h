// The per-stream front of RTP payload processing: keeps one de-encapsulator per media kind (video, audio, the two
// metadata streams and the stamping stream), makes the right one when the first packet of a sub type arrives or the sub
// type changes, gives it the clock reference known for its kind and routes each packet to it. While a stamping stream
// is present, its analyzer judges each video packet first, and the verdict goes with the packet into the frame. The
// data stream owns it and calls it, and reads its members, only under its own lock, one packet at a time.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"
#include "zebmm/rtp/deencapsulator-copy.h"
#include "zebmm/watermark/deencapsulator-watermark.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zebmm::rtp {

// RTP-level media sub types: what the data stream makes of a medium's encoding name.
enum RtpMediaSubType : std::uint32_t {
    rmstH263 = 1,
    rmstH264 = 4,
    rmstMpeg4 = 16,
    rmstMpeg2 = 32,
    rmstJpeg = 64,
    rmstH265 = 128,
    rmstPcma = 0x1000,
    rmstPcmu = 0x2000,
    rmstAac = 0x4000,
    rmstUncompressedAudio = 0x8000,
    rmstG726_16 = 0x10000,
    rmstG726_24 = 0x20000,
    rmstG726_32 = 0x40000,
    rmstG726_40 = 0x80000,
    rmstMetadata = 0x1000000,
    rmstPicInfo = 0x2000000,
    rmstWatermark = 0x10000000,
};

constexpr std::uint32_t kStampingMask = 0x30000000;
constexpr std::uint32_t kVideoMask = 0xFFF;
constexpr std::uint32_t kAudioMask = 0xFFF000;
constexpr std::uint32_t kMetadataMask = 0xF000000;

class DeencapsulatorDispatcher {
public:
    // Nobody fetches the metadata frames; their queues keep the newest ones.
    static constexpr std::size_t kUnfetchedQueueLimit = 64;

    explicit DeencapsulatorDispatcher(IEncodedFrameFactory* frameFactory);

    // What the de-encapsulator returned; false when none took the packet.
    bool ProcessRtpPacket(RtpPacket* packet, std::uint32_t subType);
    // Starts the stream afresh: the video and audio de-encapsulators go, the metadata ones are made anew, and the
    // clock settings are forgotten.
    void Reset();

    std::unique_ptr<DeencapsulatorBase> m_video;
    std::uint32_t m_videoSubType = 0;
    std::unique_ptr<DeencapsulatorWatermark> m_watermark;
    std::uint32_t m_watermarkSubType = 0;
    std::shared_ptr<std::vector<std::uint8_t>> m_startPacket; // payload of the first video packet
    std::unique_ptr<DeencapsulatorBase> m_audio;
    std::uint32_t m_audioSubType = 0;
    std::unique_ptr<DeencapsulatorConcatPacket> m_metadata;
    std::unique_ptr<DeencapsulatorConcatPacket> m_picInfo;
    ClockReferenceSetting m_videoClock;
    ClockReferenceSetting m_watermarkClock;
    ClockReferenceSetting m_audioClock;
    ClockReferenceSetting m_metadataClock;
    CertificateMap m_certificates; // nothing fills it
    std::uint32_t m_watermarkInterval = 0;

private:
    void CreateDeencapsulator(std::unique_ptr<DeencapsulatorBase>& slot, std::uint32_t subType,
                              const ClockReferenceSetting& setting);
    std::unique_ptr<DeencapsulatorBase> MakeDeencapsulator(std::uint32_t subType);
    void MakeMetadataDeencapsulators();
    void CreateWatermarkDeencapsulator(std::uint32_t subType);
    Watermark JudgeVideoPacket(RtpPacket* packet);

    IEncodedFrameFactory* m_frameFactory;
};

} // namespace zebmm::rtp
