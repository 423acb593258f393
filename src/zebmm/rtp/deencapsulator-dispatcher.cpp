/*
 * Routes a packet by the mask its sub type falls under, and makes a new de-encapsulator when the
 * sub type differs from the one remembered for that kind. Clock settings are held per kind, so
 * that a de-encapsulator made later still gets them through Apply. Video packets first pass
 * JudgeVideoPacket, which asks the stamping stream's analyzer or, while there is none, keeps the
 * first payload for it.
 */
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include "zebbase/log/log-statement.h"

#include "zebmm/rtp/deencapsulator-aac.h"
#include "zebmm/rtp/deencapsulator-h263.h"
#include "zebmm/rtp/deencapsulator-h264.h"
#include "zebmm/rtp/deencapsulator-h265.h"
#include "zebmm/rtp/deencapsulator-jpeg.h"
#include "zebmm/rtp/deencapsulator-mpeg2.h"

namespace zebmm::rtp {
namespace {

std::unique_ptr<DeencapsulatorCopyPacket> MakeCopy(std::uint32_t mediaSubType, IEncodedFrameFactory* factory)
{
    auto copy = std::make_unique<DeencapsulatorCopyPacket>(mediaSubType, factory);
    copy->m_frameType = eftAudio;
    copy->m_wholePacket = false;
    return copy;
}

void Apply(DeencapsulatorBase& deencapsulator, const ClockReferenceSetting& setting)
{
    // Without a setting the de-encapsulator keeps the clock reference it was built with.
    if (setting.isSet)
        deencapsulator.SetClockReference(setting.time, setting.timestamp, setting.speedPercent);
}

} // namespace

DeencapsulatorDispatcher::DeencapsulatorDispatcher(IEncodedFrameFactory* frameFactory) : m_frameFactory(frameFactory)
{
    MakeMetadataDeencapsulators();
}

void DeencapsulatorDispatcher::MakeMetadataDeencapsulators()
{
    // Both slots are filled by the constructor and again by Reset, which is why ProcessRtpPacket
    // uses them without a null check. DeencapsulatorConcatPacket writes the length of the whole
    // packet, so m_wholePacket has to be true for its records to match their lengths.
    for (auto [slot, mediaSubType] : {std::pair{&m_metadata, mstZEB}, std::pair{&m_picInfo, mstPicInfo_ZEB}}) {
        *slot = std::make_unique<DeencapsulatorConcatPacket>(mediaSubType, m_frameFactory);
        (*slot)->m_frameType = eftMeta;
        (*slot)->m_wholePacket = true;
        (*slot)->SetQueueLimit(kUnfetchedQueueLimit);
        Apply(**slot, m_metadataClock);
    }
}

std::unique_ptr<DeencapsulatorBase> DeencapsulatorDispatcher::MakeDeencapsulator(std::uint32_t subType)
{
    switch (subType) {
    case rmstH263:
        return std::make_unique<DeencapsulatorH263>(m_frameFactory);
    case rmstMpeg4:
        return std::make_unique<DeencapsulatorMpeg4>(m_frameFactory);
    case rmstMpeg2:
        return std::make_unique<DeencapsulatorMpeg2>(m_frameFactory);
    case rmstJpeg:
        return std::make_unique<DeencapsulatorJpeg>(m_frameFactory);
    case rmstAac:
        return std::make_unique<DeencapsulatorAAC>(m_frameFactory);
    case rmstH264:
        return std::make_unique<DeencapsulatorH264>(m_frameFactory);
    case rmstH265:
        return std::make_unique<DeencapsulatorH265>(m_frameFactory);
    case rmstPcma:
        return MakeCopy(mstPCMA, m_frameFactory);
    case rmstPcmu:
        return MakeCopy(mstPCMU, m_frameFactory);
    case rmstUncompressedAudio:
        return std::make_unique<DeencapsulatorUncompressedAudio>(m_frameFactory);
    // The four rates end in one media sub type; the de-encapsulator is not told which of them it
    // serves.
    case rmstG726_16:
    case rmstG726_24:
    case rmstG726_32:
    case rmstG726_40:
        return MakeCopy(mstG726, m_frameFactory);
    // An unlisted bit, such as 2 under kVideoMask, or a combination of bits leaves the caller's
    // slot empty.
    default:
        return nullptr;
    }
}

void DeencapsulatorDispatcher::CreateDeencapsulator(std::unique_ptr<DeencapsulatorBase>& slot, std::uint32_t subType,
                                                    const ClockReferenceSetting& setting)
{
    // Replacing the slot destroys the former de-encapsulator together with its queue, so frames
    // not yet fetched are lost when the sub type changes.
    slot = MakeDeencapsulator(subType);
    if (slot)
        Apply(*slot, setting);
}

void DeencapsulatorDispatcher::CreateWatermarkDeencapsulator(std::uint32_t subType)
{
    m_watermark.reset();
    // kStampingMask covers two bits, but only rmstWatermark gets a de-encapsulator; with
    // 0x20000000 the slot stays empty and the packets are refused. The start packet is handed over
    // as it stands now, null if no video packet came before.
    if (subType == rmstWatermark)
        m_watermark = std::make_unique<DeencapsulatorWatermark>(m_frameFactory, reinterpret_cast<std::uintptr_t>(this),
                                                                m_certificates, m_watermarkInterval, m_startPacket);
    if (m_watermark)
        Apply(*m_watermark, m_watermarkClock);
}

// The video packet is judged at the stamping stream's own time.
Watermark DeencapsulatorDispatcher::JudgeVideoPacket(RtpPacket* packet)
{
    if (m_watermark)
        return m_watermark->GetAnalyzer()->CheckRtpPacket(packet, m_watermark->VideoCheckTime());
    if (!m_startPacket && packet)
        m_startPacket =
            std::make_shared<std::vector<std::uint8_t>>(packet->m_payload, packet->m_payload + packet->m_payloadLength);
    return Watermark::NotSet;
}

bool DeencapsulatorDispatcher::ProcessRtpPacket(RtpPacket* packet, std::uint32_t subType)
{
    if (subType & kStampingMask) {
        // The sub type is remembered even when nothing could be made for it, so an unsupported one
        // costs a single attempt and its later packets just return false.
        if (subType != m_watermarkSubType) {
            CreateWatermarkDeencapsulator(subType);
            m_watermarkSubType = subType;
        }
        return m_watermark && m_watermark->ProcessRtpPacket(packet, Watermark::NotSet);
    }
    if (subType & kVideoMask) {
        if (subType != m_videoSubType) {
            CreateDeencapsulator(m_video, subType, m_videoClock);
            m_videoSubType = subType;
        }
        // Judged before m_video is tested, so the first payload is kept even when the video format
        // has no de-encapsulator.
        const Watermark verdict = JudgeVideoPacket(packet);
        return m_video && m_video->ProcessRtpPacket(packet, verdict);
    }
    if (subType & kAudioMask) {
        if (subType != m_audioSubType) {
            CreateDeencapsulator(m_audio, subType, m_audioClock);
            m_audioSubType = subType;
        }
        return m_audio && m_audio->ProcessRtpPacket(packet, Watermark::NotSet);
    }
    if (subType & kMetadataMask) {
        if (subType == rmstMetadata)
            return m_metadata->ProcessRtpPacket(packet, Watermark::NotSet);
        if (subType == rmstPicInfo)
            return m_picInfo->ProcessRtpPacket(packet, Watermark::NotSet);
        return false;
    }
    ZEBBASE_LOG(2, "No deencapsulator found for unknown media sub type " << subType);
    return false;
}

void DeencapsulatorDispatcher::Reset()
{
    m_video.reset();
    m_audio.reset();
    // Zero falls under no mask, so the next video or audio packet differs from it and makes a new
    // de-encapsulator. With the old value left in place, the emptied slot would refuse the same
    // sub type from then on.
    m_videoSubType = m_audioSubType = 0;
    MakeMetadataDeencapsulators();
    m_watermark.reset();
    m_watermarkSubType = 0;
    m_startPacket.reset();
    for (auto* setting : {&m_videoClock, &m_watermarkClock, &m_audioClock, &m_metadataClock})
        setting->isSet = false;
}

} // namespace zebmm::rtp
