// The data stream's media path: each packet that the running client hands on goes through the de-encapsulators and
// becomes stream items at the host, and the key frames are watched and asked for.
#include "onviftqv/data-stream.h"

#include "onvif/device/device.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onvif/rtsp/sdp-session.h"
#include "onvif/soap/device-calls.h"
#include "onviftqv/device-proxy-internal.h"
#include "onviftqv/live-stream.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/com/coding-type.h"
#include "zebmm/com/open-meta-frame-encoder.h"
#include "zebmm/com/open-stream-item.h"
#include "zebmm/com/open-stream-items.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"
#include "zebmm/rtp/rtp-packet.h"

namespace onviftqv {
namespace {

constexpr std::uint64_t kKeyFrameRepeat = 16;
constexpr std::int64_t kSlowDeencapMs = 2;
constexpr std::uint32_t kKeyFrameType = 1;
constexpr std::uint32_t kAuthenticityBits = 0x30;

// The packet's sub type as the device layer names it, in the de-encapsulators' terms; 0 for one they don't take.
std::uint32_t MstToMstRtp(std::uint32_t subType)
{
    using namespace zebmm::rtp;
    switch (subType) {
    case ONVIF::sstH263:
        return rmstH263;
    case ONVIF::sstH264:
        return rmstH264;
    case ONVIF::sstMP4VES:
        return rmstMpeg4;
    case ONVIF::sstJPEG:
        return rmstJpeg;
    case ONVIF::sstH265:
        return rmstH265;
    case ONVIF::sstPCMA:
        return rmstPcma;
    case ONVIF::sstPCMU:
        return rmstPcmu;
    case ONVIF::sstG726_16:
        return rmstG726_16;
    case ONVIF::sstG726_24:
        return rmstG726_24;
    case ONVIF::sstG726_32:
        return rmstG726_32;
    case ONVIF::sstG726_40:
        return rmstG726_40;
    case ONVIF::AdvancedRTSPClient::PatchedAacSubType:
        return rmstAac;
    case ONVIF::sstPicInfo:
        return rmstPicInfo;
    case ONVIF::sstQmd:
        return rmstMetadata;
    default:
        return 0;
    }
}

ULONG Authenticity(std::uint32_t properties)
{
    switch (properties & kAuthenticityBits) {
    case 0x10:
        return 1; // the watermark check found the frame not valid
    case 0x20:
        return 2;
    default:
        return 0;
    }
}

zebbase::Time FirstTime(const zebbase::Time& deviceTime)
{
    return deviceTime.IsUndefined() ? zebbase::Time::MinusInfinity() : deviceTime;
}

} // namespace

void DataStream::OnRtpReceived(std::uint64_t generation, const std::uint8_t* data, std::uint64_t size,
                               std::uint32_t mediaType, std::uint32_t subType, const zebbase::Time& time,
                               const zebbase::Time& deviceTime, std::uint32_t result)
{
    const std::scoped_lock packet(m_packetMutex);
    if (!IsCurrentRun(generation))
        return; // a late packet of a client that was stopped
    try {
        if (result != ONVIF::arPacket) {
            SetReceiving(false);
            m_resetPending.store(true);
            ZEBBASE_LOG(1, "APP got exception RTP packet of " << size << " " << subType << " result: " << result);
            return;
        }
        SetReceiving(true);
        HandlePacket(generation, data, size, mediaType, subType, time, deviceTime);
    } catch (...) {
        // This packet and its frames are lost; the next one may pass.
    }
}

bool DataStream::IsCurrentRun(std::uint64_t generation) const
{
    return generation == m_generation.load();
}

void DataStream::HandlePacket(std::uint64_t generation, const std::uint8_t* data, std::uint64_t size,
                              std::uint32_t mediaType, std::uint32_t subType, const zebbase::Time& time,
                              const zebbase::Time& deviceTime)
{
    if (m_resetPending.load() && m_resetPending.exchange(false)) {
        m_dispatcher->Reset();
        m_keyFrames = KeyFrameState{};
    }
    zebmm::rtp::RtpPacket packet;
    packet.Set(data, size);
    packet.m_receiveTime = zebbase::Time::Now();
    const std::uint16_t sequence = packet.IsValid() ? packet.GetSequenceNumber() : 0;
    const auto expected = static_cast<std::uint16_t>(m_lastSequence + 1);
    if (sequence != expected)
        ZEBBASE_LOG(1, "Discontinuity in sequence number, expected " << expected << ", got " << sequence);
    m_lastSequence = sequence;

    const std::uint32_t rtpSubType = MstToMstRtp(subType);
    if (rtpSubType == 0)
        return;
    // The client's local clock maps the packet's RTP time, smoothly and by the sender's reports; the arrival time
    // would carry the network's jitter into every frame.
    const zebmm::rtp::ClockReferenceSetting clock{time, packet.GetTimestamp(), 100.0, true};
    auto& dispatcher = *m_dispatcher;
    if (mediaType == ONVIF::mtAudio) {
        dispatcher.m_audioClock = clock;
        if (dispatcher.m_audio)
            dispatcher.m_audio->SetClockReference(clock.time, clock.timestamp, clock.speedPercent);
    } else if (mediaType == ONVIF::mtVideo) {
        dispatcher.m_videoClock = clock;
        if (dispatcher.m_video)
            dispatcher.m_video->SetClockReference(clock.time, clock.timestamp, clock.speedPercent);
    } else if (mediaType == ONVIF::mtApplication) {
        dispatcher.m_metadataClock = clock;
    }
    dispatcher.ProcessRtpPacket(&packet, rtpSubType);
    // The packet's time stands for the start; the clock is read again only when the line can be written.
    std::int64_t spent = 0;
    const auto slow = [&] {
        spent = zebbase::Time::Now().ToMilliseconds() - packet.m_receiveTime.ToMilliseconds();
        return spent > kSlowDeencapMs;
    };
    ZEBBASE_LOG_IF(1, slow(), "Deencap: " << spent);

    // A sink may end the run from inside its call: the frames after that stay with the de-encapsulators, which the
    // next run makes afresh.
    std::shared_ptr<zebmm::EncodedFrame> frame;
    while (IsCurrentRun(generation) && dispatcher.m_audio && dispatcher.m_audio->GetFrame(frame)) {
        if (!frame || frame->len == 0)
            continue;
        ZEBBASE_LOG(0, "Frame " << *frame << " disc " << (frame->disc ? "true" : "false"));
        {
            const std::scoped_lock lock(m_stateMutex);
            m_settings.coding = zebmm::com::MediaSubTypeToCoding(frame->mst);
        }
        FireItem(generation, frame, deviceTime, *m_live[kAudioLive]);
    }
    while (IsCurrentRun(generation) && dispatcher.m_video && dispatcher.m_video->GetFrame(frame)) {
        if (!frame)
            continue;
        if (frame->disc)
            m_keyFrames.pending = true;
        if (frame->len == 0)
            continue;
        ZEBBASE_LOG(0, "Frame " << *frame << " disc " << (frame->disc ? "true" : "false"));
        OnVideoFrame(generation, frame, deviceTime);
    }
}

void DataStream::OnVideoFrame(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                              const zebbase::Time& deviceTime)
{
    if (m_keyRequested.exchange(false))
        m_keyFrames.pending = true;
    const bool key = (frame->type & kKeyFrameType) != 0;
    auto& state = m_keyFrames;
    if (!state.seen) {
        if (key)
            state.seen = true;
        else
            state.pending = true;
    }
    if (state.pending) {
        if (key) {
            state.pending = false;
            state.counter = 0;
        } else if (++state.counter > kKeyFrameRepeat) {
            state.counter = 0;
            SendSynchronizationPoint();
        }
    }
    {
        const std::scoped_lock lock(m_stateMutex);
        m_settings.coding = zebmm::com::MediaSubTypeToCoding(frame->mst);
    }
    FireCompanion(generation, frame, deviceTime);
    FireItem(generation, frame, deviceTime, *m_live[kVideoLive]);
}

void DataStream::SendSynchronizationPoint()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return;
    ZEBBASE_LOG(1, "Sending I-Frame request to " << m_devProxy->GetUrl().WithoutCredentials().ToStringA());
    std::string token;
    {
        const std::scoped_lock lock(m_stateMutex);
        token = m_settings.profileToken;
    }
    const ONVIF::_trt__SetSynchronizationPoint request{token.c_str()};
    ONVIF::CreateRequest(device->GetTransactionManager(), request)
        ->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
}

void DataStream::FireItem(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                          const zebbase::Time& deviceTime, LiveStream& live)
{
    auto item = comkit::Make<zebmm::com::COpenStreamItem>();
    item->Init(frame);
    item->SetFirstTime(FirstTime(deviceTime));
    auto items = comkit::Make<zebmm::com::COpenStreamItems>();
    comkit::Check(items->Add(static_cast<IStreamItem*>(item.Get())));
    // Asked at the last moment: a sink of the companion record may have stopped the run or this live stream.
    if (IsCurrentRun(generation) && live.IsStarted())
        live.Fire(items.Get());
}

void DataStream::FireCompanion(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                               const zebbase::Time& deviceTime)
{
    comkit::Ptr<IUnknown> buffer;
    comkit::Ptr<IOpenBufferWriter> writer;
    if (FAILED(m_hostCore->CreateBuffer(buffer.Put())) || !buffer)
        return; // no companion for this frame; the frame itself still goes
    // As for the frames: the host's core hands out its buffer objects as IUnknown, and they are its buffer interface.
    if (FAILED(static_cast<IOpenBuffer*>(buffer.Get())->GetWriter(writer.Put())) || !writer)
        return;
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    encoder->SetNumber2(Authenticity(frame->prop));
    if (FAILED(encoder->Serialize(writer.Get())))
        return;
    auto item = comkit::Make<zebmm::com::COpenStreamItem>();
    item->Init(FirstTime(deviceTime), frame->rxTime, zebmm::CodingType::MetaFrame, buffer.Get());
    item->SetSecondTime(frame->ts);
    auto items = comkit::Make<zebmm::com::COpenStreamItems>();
    comkit::Check(items->Add(static_cast<IStreamItem*>(item.Get())));
    if (IsCurrentRun(generation) && m_live[kCompanionLive]->IsStarted())
        m_live[kCompanionLive]->Fire(items.Get());
}

} // namespace onviftqv
