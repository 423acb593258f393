// Runs RTP packets of any bytes through the dispatcher as one media sub type, with a clock reference set, and checks
// every frame that comes out of each de-encapsulator: none beyond the size bound, each holding as many bytes as it
// says, and no queue that nobody fetches beyond its limit.
#pragma once

#include "fuzz/packet-run.h"
#include "zebmm/media/memory-frame.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

class RtpFrames {
public:
    explicit RtpFrames(std::uint32_t subType) : m_subType(subType)
    {
        for (auto* clock : {&m_dispatcher.m_videoClock, &m_dispatcher.m_audioClock, &m_dispatcher.m_metadataClock})
            *clock = {zebbase::Time(1000, 0), 0x12345678, 100.0, true};
    }

    void Push(std::vector<std::uint8_t>& bytes)
    {
        using namespace zebmm::rtp;
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        m_dispatcher.ProcessRtpPacket(&packet, m_subType);
        for (auto* unfetched : {m_dispatcher.m_metadata.get(), m_dispatcher.m_picInfo.get()}) {
            if (unfetched->QueuedFrames() > DeencapsulatorDispatcher::kUnfetchedQueueLimit)
                std::abort();
        }
        Check(m_dispatcher.m_video.get());
        Check(m_dispatcher.m_audio.get());
        if (m_subType & kMetadataMask) {
            Check(m_dispatcher.m_metadata.get());
            Check(m_dispatcher.m_picInfo.get());
        }
    }

private:
    static void Check(zebmm::rtp::DeencapsulatorBase* deencapsulator)
    {
        std::shared_ptr<zebmm::EncodedFrame> frame;
        while (deencapsulator && deencapsulator->GetFrame(frame)) {
            if (frame->len > zebmm::rtp::DeencapsulatorBase::kMaxFrameSize ||
                zebmm::ReadFrameBytes(*frame).size() != frame->len)
                std::abort();
        }
    }

    const std::uint32_t m_subType;
    zebmm::MemoryFrameFactory m_factory;
    zebmm::rtp::DeencapsulatorDispatcher m_dispatcher{&m_factory};
};

inline void RunRtpFrames(std::uint32_t subType, const std::uint8_t* data, std::size_t size)
{
    RtpFrames frames(subType);
    ForEachPacket(data, size, [&](std::vector<std::uint8_t>& packet) { frames.Push(packet); });
}
