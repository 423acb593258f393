#include "onviftqv/data-stream.h"

#include "comkit/bstr.h"
#include "onvif/binding/generated/operations/trt-set-synchronization-point.h"
#include "onvif/device/device.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onvif/soap/service-type.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"
#include "onvif/soap/transaction-manager.h"
#include "onviftqv/core.h"
#include "onviftqv/device-connection.h"
#include "onviftqv/event-firing.h"
#include "onviftqv/live-stream.h"
#include "onviftqv/profile-choice.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/com/coding-type.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/com/open-meta-frame-encoder.h"
#include "zebmm/com/open-stream-item.h"
#include "zebmm/com/open-stream-items.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"
#include "zebmm/rtp/rtp-packet.h"

namespace onviftqv {
namespace {

// The kinds of the three live streams: audio frames, video frames, and the companion record of each video frame.
const GUID kLiveKinds[3] = {
    {0x7DA4C433, 0x20F0, 0x4760, {0x9A, 0xB0, 0x11, 0x65, 0x0F, 0xC7, 0x0B, 0x9D}},
    {0xC22856B1, 0xAF2D, 0x456F, {0x87, 0xD4, 0x1D, 0x29, 0xAA, 0x00, 0xB5, 0xE9}},
    {0xCD8DAD3D, 0xC921, 0x46C4, {0xB3, 0xD8, 0xD6, 0xDD, 0x9F, 0x96, 0x59, 0x9D}},
};
constexpr std::size_t kAudioLive = 0, kVideoLive = 1, kCompanionLive = 2;

constexpr std::uint32_t kInterleaved = 0x100;
// H.264, MPEG-4 visual, JPEG, H.265 and MPEG-2 transport streams.
constexpr std::uint32_t kVideoMask = 0x1000d8;
// PCMA, PCMU, G.726 at four rates, the patched AAC, L16, and 32: AAC as the stream's description names it.
constexpr std::uint32_t kAudioMask = 0x17f20;
constexpr std::int64_t kRetryMs = 5000;
constexpr std::uint64_t kKeyFrameRepeat = 16;
constexpr std::int64_t kSlowDeencapMs = 2;
constexpr std::uint32_t kKeyFrameType = 1;
constexpr std::uint32_t kAuthenticityBits = 0x30;

constexpr DISPID kEventDisconnected = 1;
constexpr DISPID kEventVolume = 2;
constexpr DISPID kEventState = 3;

// The packet's sub type as the device layer names it, in the de-encapsulators' terms; 0 for one they don't take.
std::uint32_t MstToMstRtp(std::uint32_t subType)
{
    using namespace zebmm::rtp;
    switch (subType) {
    case 1:
        return rmstH263;
    case 8:
        return rmstH264;
    case 16:
        return rmstMpeg4;
    case 64:
        return rmstJpeg;
    case 128:
        return rmstH265;
    case 256:
        return rmstPcma;
    case 512:
        return rmstPcmu;
    case 1024:
        return rmstG726_16;
    case 2048:
        return rmstG726_24;
    case 4096:
        return rmstG726_32;
    case 8192:
        return rmstG726_40;
    case 16384:
        return rmstAac;
    case 0x10000000:
        return rmstPicInfo;
    case 0x20000000:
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

// The stream as a listener of its connection, from its first start to its last stop.
struct DataStream::Listener final : DeviceProxyEvents {
    explicit Listener(DataStream* stream) : m_stream(stream) {}
    void OnDisconnected() override
    {
        if (const auto stream = m_stream.Lock())
            stream->OnDisconnected();
    }
    void OnConnectionState(ConnectResultEnum state) override
    {
        if (const auto stream = m_stream.Lock())
            stream->OnConnectionState(state);
    }
    comkit::Weak<DataStream> m_stream;
};

// The stream as the core sees it: a client to stop before the pool stops.
struct DataStream::ShutdownHook final : Stoppable {
    explicit ShutdownHook(DataStream* stream) : m_stream(stream) {}
    void StopForShutdown() override
    {
        if (const auto stream = m_stream.Lock())
            stream->StopForShutdown();
    }
    bool HasEnded() const override
    {
        const auto stream = m_stream.Lock();
        return !stream || stream->ConsumerReleased();
    }
    comkit::Weak<DataStream> m_stream;
};

DataStream::DataStream(std::shared_ptr<DeviceProxyInternal> connection, IUnknown* controller, MediaKind kind,
                       StreamSettings settings)
    : m_devProxy(std::move(connection)),
      m_controller(controller),
      m_kind(kind),
      m_hostCore(TheCore().HostCore()),
      m_frameFactory(TheCore().FrameFactory()),
      m_settings(std::move(settings)),
      m_listener(std::make_shared<Listener>(this)),
      m_shutdownHook(std::make_shared<ShutdownHook>(this))
{
    if (!TheCore().IsStarted() || !m_hostCore || !m_frameFactory)
        throw comkit::Error(E_UNEXPECTED);
    m_dispatcher = std::make_unique<zebmm::rtp::DeencapsulatorDispatcher>(m_frameFactory.get());
}

void DataStream::FinalConstruct()
{
    for (std::size_t n = 0; n < 3; ++n)
        m_live[n] = comkit::Make<LiveStream>(this, kLiveKinds[n]);
}

DataStream::~DataStream()
{
    std::shared_ptr<ONVIF::AdvancedRTSPClient> client;
    {
        const std::scoped_lock lock(m_stateMutex);
        client = std::move(m_client);
    }
    if (client)
        client->Stop();
    if (m_devProxy)
        m_devProxy->Unregister(m_listener.get());
    m_events.Clear();
}

comkit::Ptr<IDataStream> DataStream::HandToHost()
{
    comkit::Check(m_hostCore->AddDataStream(static_cast<IDataStream*>(this)));
    return comkit::Ptr<IDataStream>(static_cast<IDataStream*>(this));
}

HRESULT DataStream::QueryOther(REFIID iid, void** out) noexcept
{
    if (IsEqualIID(iid, __uuidof(ICameraController)))
        return m_controller ? m_controller->QueryInterface(iid, out) : E_NOINTERFACE;
    return E_NOINTERFACE;
}

template <class Value>
HRESULT DataStream::Setting(Value* out, Value value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

HRESULT DataStream::get_Multicast(VARIANT_BOOL* value)
{
    const std::scoped_lock lock(m_stateMutex);
    return Setting(value, m_settings.multicast ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT DataStream::put_Multicast(VARIANT_BOOL value)
{
    const std::scoped_lock lock(m_stateMutex);
    if (m_settings.fixed)
        return E_UNEXPECTED;
    if (value != VARIANT_FALSE && m_settings.protocol == 1)
        return E_INVALIDARG;
    m_settings.multicast = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT DataStream::put_Encoder(LONG)
{
    const std::scoped_lock lock(m_stateMutex);
    return m_settings.fixed ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT DataStream::get_Coding(LONG* value)
{
    const std::scoped_lock lock(m_stateMutex);
    return Setting(value, static_cast<LONG>(m_settings.coding));
}

HRESULT DataStream::put_Coding(LONG)
{
    const std::scoped_lock lock(m_stateMutex);
    return m_settings.fixed ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT DataStream::get_Volume(LONG* value)
{
    if (!value)
        return E_POINTER;
    if (m_kind != MediaKind::Audio)
        return E_NOTIMPL;
    *value = m_volume.load();
    return S_OK;
}

HRESULT DataStream::put_Volume(LONG value)
{
    if (m_kind != MediaKind::Audio)
        return E_NOTIMPL;
    m_volume.store(value);
    return comkit::Guard([&] { PostEvent(kEventVolume, value, true); });
}

HRESULT DataStream::get_EnableLipSync(VARIANT_BOOL* value)
{
    return Setting(value, VARIANT_TRUE);
}

HRESULT DataStream::get_Protocol(LONG* value)
{
    const std::scoped_lock lock(m_stateMutex);
    return Setting(value, static_cast<LONG>(m_settings.protocol));
}

HRESULT DataStream::put_Protocol(LONG value)
{
    const std::scoped_lock lock(m_stateMutex);
    if (m_settings.fixed)
        return E_UNEXPECTED;
    if ((value != 0 && value != 1) || (value == 1 && m_settings.multicast))
        return E_INVALIDARG;
    m_settings.protocol = static_cast<std::uint32_t>(value);
    return S_OK;
}

HRESULT DataStream::get_KeyFrameMode(LONG* value)
{
    return Setting(value, LONG{0});
}

HRESULT DataStream::get_MediaType(LONG* value)
{
    return Setting(value, static_cast<LONG>(m_kind));
}

HRESULT DataStream::get_ConnectionState(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = ConnectionState();
    return S_OK;
}

HRESULT DataStream::GetLiveStream(LONG index, IUnknown** stream)
{
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    std::size_t slot = 0;
    if (m_kind == MediaKind::Video && index >= -1 && index <= 1)
        slot = static_cast<std::size_t>(index + 1);
    else if (!(m_kind == MediaKind::Audio && index == 0))
        return S_FALSE;
    *stream = static_cast<IOpenLiveStream2*>(m_live[slot].Get());
    (*stream)->AddRef();
    return S_OK;
}

HRESULT DataStream::GetIdentity(BSTR* address, BSTR* proxyName, ULONG* input)
{
    if (!address || !proxyName || !input)
        return E_POINTER;
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Guard([&]() -> HRESULT {
        const auto& info = device->GetDeviceInfo();
        std::string token;
        {
            const std::scoped_lock lock(m_stateMutex);
            token = m_settings.sourceToken;
            if (token.empty()) {
                ONVIF::Profile profile;
                if (!info.GetProfile(m_settings.profileToken, profile))
                    return E_FAIL;
                token = profile.videoSourceConfiguration.sourceToken;
            }
        }
        for (std::size_t n = 0; n < info.videoSources.size(); ++n) {
            if (info.videoSources[n].token != token)
                continue;
            auto text = comkit::Bstr(device->GetDeviceServiceAddress().GetText());
            auto name = comkit::Bstr(L"RVK.ONVIF.DeviceProxy");
            *address = text.Detach();
            *proxyName = name.Detach();
            *input = static_cast<ULONG>(n + 1);
            return S_OK;
        }
        return E_FAIL;
    });
}

void DataStream::StartInternal()
{
    std::shared_ptr<ONVIF::AdvancedRTSPClient> client;
    std::uint64_t generation = 0;
    StreamSettings settings;
    {
        const std::scoped_lock lock(m_stateMutex);
        if (++m_startCount != 1)
            return;
        client = ONVIF::AdvancedRTSPClient::Make();
        m_client = client;
        generation = ++m_generation;
        settings = m_settings;
    }
    TheCore().AddStoppable(m_shutdownHook);
    m_devProxy->Register(m_listener);
    const auto device = m_devProxy->GetDevice();
    std::optional<std::string> profile = settings.profileToken;
    if (device && !settings.sourceToken.empty()) {
        const auto& profiles = device->GetDeviceInfo().profiles;
        profile = m_kind == MediaKind::Video ? BestVideoProfile(profiles, settings.sourceToken)
                                             : BestAudioProfile(profiles, settings.sourceToken);
        if (!profile)
            ZEBBASE_LOG(2, "Could not find a profile for source token " << settings.sourceToken);
    }
    if (!device || !profile) {
        SetReceiving(false); // nothing runs, and the host can see it
        return;
    }
    {
        const std::scoped_lock lock(m_stateMutex);
        m_settings.profileToken = *profile;
    }
    const auto& tam = device->GetTransactionManager();
    client->SetCredentials(tam->GetUser(), tam->GetPassword());
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(kRetryMs));
    const bool tcp = settings.protocol == 1;
    const auto transport = tcp                  ? ONVIF::TransportType::TCP
                           : settings.multicast ? ONVIF::TransportType::UDPMulticast
                                                : ONVIF::TransportType::UDPUnicast;
    const bool video = m_kind == MediaKind::Video;

    // While the client may call it, the consumer keeps the stream alive.
    AddRef();
    const std::shared_ptr<DataStream> keep(this, [](DataStream* stream) { stream->Release(); });
    {
        const std::scoped_lock lock(m_stateMutex);
        m_consumer = keep;
    }
    client->Start(device->MakeRtspUrlRequestFactory(*profile, transport), video ? ONVIF::mtVideo : ONVIF::mtAudio,
                  video ? kVideoMask : kAudioMask, tcp ? kInterleaved : 0,
                  [keep, generation](const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                                     std::uint32_t subType, const zebbase::Time&, const zebbase::Time& deviceTime,
                                     std::uint32_t result) {
                      keep->OnRtpReceived(generation, data, size, mediaType, subType, deviceTime, result);
                  });
    m_deviceState.store(m_devProxy->GetState());

    bool overtaken = false;
    {
        const std::scoped_lock lock(m_stateMutex);
        overtaken = m_client != client;
    }
    if (overtaken) // a stop came while this start ran: the client it took out was this one, not yet started then
        client->Stop();
}

void DataStream::StopInternal()
{
    {
        const std::scoped_lock lock(m_stateMutex);
        if (m_startCount == 0 || --m_startCount != 0)
            return;
    }
    EndRun();
}

void DataStream::StopForShutdown()
{
    {
        const std::scoped_lock lock(m_stateMutex);
        m_startCount = 0; // the host's later stops find nothing to stop
    }
    EndRun();
}

bool DataStream::ConsumerReleased()
{
    const std::scoped_lock lock(m_stateMutex);
    return m_consumer.expired();
}

void DataStream::EndRun()
{
    std::shared_ptr<ONVIF::AdvancedRTSPClient> client;
    {
        const std::scoped_lock lock(m_stateMutex);
        client = std::move(m_client);
        ++m_generation;
    }
    m_resetPending.store(true); // the next packet starts the key-frame state and the dispatcher afresh
    m_devProxy->Unregister(m_listener.get());
    if (client)
        client->Stop();
}

void DataStream::RequestKeyItem()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    ZEBBASE_LOG(1, "Queuing I-Frame request to "
                       << (device ? device->GetDeviceServiceAddress().WithoutCredentials().ToStringA() : std::string())
                       << " due to external request");
    m_keyRequested.store(true);
}

void DataStream::OnRtpReceived(std::uint64_t generation, const std::uint8_t* data, std::uint64_t size,
                               std::uint32_t mediaType, std::uint32_t subType, const zebbase::Time& deviceTime,
                               std::uint32_t result)
{
    const std::scoped_lock packet(m_packetMutex);
    {
        const std::scoped_lock lock(m_stateMutex);
        if (generation != m_generation)
            return; // a late packet of a client that was stopped
    }
    try {
        if (result != ONVIF::arPacket) {
            SetReceiving(false);
            m_resetPending.store(true);
            ZEBBASE_LOG(1, "APP got exception RTP packet of " << size << " " << subType << " result: " << result);
            return;
        }
        SetReceiving(true);
        HandlePacket(data, size, mediaType, subType, deviceTime);
    } catch (...) {
        // This packet and its frames are lost; the next one may pass.
    }
}

void DataStream::HandlePacket(const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                              std::uint32_t subType, const zebbase::Time& deviceTime)
{
    if (m_resetPending.exchange(false)) {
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
    const zebmm::rtp::ClockReferenceSetting clock{packet.m_receiveTime, packet.GetTimestamp(), 100.0, true};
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
    const auto before = zebbase::Time::Now();
    dispatcher.ProcessRtpPacket(&packet, rtpSubType);
    const auto spent = zebbase::Time::Now().ToMilliseconds() - before.ToMilliseconds();
    if (spent > kSlowDeencapMs)
        ZEBBASE_LOG(1, "Deencap: " << spent);

    std::shared_ptr<zebmm::EncodedFrame> frame;
    while (dispatcher.m_audio && dispatcher.m_audio->GetFrame(frame)) {
        if (!frame || frame->len == 0)
            continue;
        ZEBBASE_LOG(0, "Frame " << frame->ToString() << " disc " << (frame->disc ? "true" : "false"));
        {
            const std::scoped_lock lock(m_stateMutex);
            m_settings.coding = zebmm::com::MediaSubTypeToCoding(frame->mst);
        }
        FireItem(frame, deviceTime, *m_live[kAudioLive]);
    }
    while (dispatcher.m_video && dispatcher.m_video->GetFrame(frame)) {
        if (!frame)
            continue;
        if (frame->disc)
            m_keyFrames.pending = true;
        if (frame->len == 0)
            continue;
        ZEBBASE_LOG(0, "Frame " << frame->ToString() << " disc " << (frame->disc ? "true" : "false"));
        OnVideoFrame(frame, deviceTime);
    }
}

void DataStream::OnVideoFrame(const std::shared_ptr<zebmm::EncodedFrame>& frame, const zebbase::Time& deviceTime)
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
    FireCompanion(frame, deviceTime);
    FireItem(frame, deviceTime, *m_live[kVideoLive]);
}

void DataStream::SendSynchronizationPoint()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return;
    ZEBBASE_LOG(1, "Sending I-Frame request to " << device->GetDeviceServiceAddress().WithoutCredentials().ToStringA());
    std::string token;
    {
        const std::scoped_lock lock(m_stateMutex);
        token = m_settings.profileToken;
    }
    ONVIF::_trt__SetSynchronizationPoint request{token.c_str()};
    const ONVIF::__trt__SetSynchronizationPoint wrapper{&request};
    ONVIF::MakeCall<ONVIF::_trt__SetSynchronizationPointResponse>(
        device->GetTransactionManager(), ONVIF::Service::Media, ONVIF::Operation::trt__SetSynchronizationPoint, wrapper)
        ->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
}

void DataStream::FireItem(const std::shared_ptr<zebmm::EncodedFrame>& frame, const zebbase::Time& deviceTime,
                          LiveStream& live)
{
    auto item = comkit::Make<zebmm::com::COpenStreamItem>();
    item->Init(frame);
    item->SetFirstTime(FirstTime(deviceTime));
    auto items = comkit::Make<zebmm::com::COpenStreamItems>();
    comkit::Check(items->Add(static_cast<IStreamItem*>(item.Get())));
    if (live.IsStarted())
        live.Fire(items.Get());
}

void DataStream::FireCompanion(const std::shared_ptr<zebmm::EncodedFrame>& frame, const zebbase::Time& deviceTime)
{
    comkit::Ptr<IUnknown> buffer;
    comkit::Ptr<IOpenBuffer> openBuffer;
    comkit::Ptr<IOpenBufferWriter> writer;
    if (FAILED(m_hostCore->CreateBuffer(buffer.Put())) || !buffer ||
        FAILED(buffer->QueryInterface(__uuidof(IOpenBuffer), openBuffer.PutVoid())) ||
        FAILED(openBuffer->GetWriter(writer.Put())) || !writer)
        return; // no companion for this frame; the frame itself still goes
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    encoder->SetNumber2(Authenticity(frame->prop));
    if (FAILED(encoder->Serialize(writer.Get())))
        return;
    auto item = comkit::Make<zebmm::com::COpenStreamItem>();
    item->Init(FirstTime(deviceTime), frame->rxTime, zebmm::CodingType::MetaFrame, buffer.Get());
    item->SetSecondTime(frame->ts);
    auto items = comkit::Make<zebmm::com::COpenStreamItems>();
    comkit::Check(items->Add(static_cast<IStreamItem*>(item.Get())));
    if (m_live[kCompanionLive]->IsStarted())
        m_live[kCompanionLive]->Fire(items.Get());
}

LONG DataStream::ConnectionState()
{
    if (m_deviceState.load() == crConnected && m_receiving.load())
        return crConnected;
    return m_wasConnected.load() ? crConnectionLost : crNotConnected;
}

void DataStream::SetReceiving(bool receiving)
{
    if (m_receiving.exchange(receiving) != receiving)
        PostEvent(kEventState, ConnectionState(), true);
}

void DataStream::OnConnectionState(ConnectResultEnum state)
{
    if (m_deviceState.exchange(state) != state)
        PostEvent(kEventState, ConnectionState(), true);
}

void DataStream::OnDisconnected()
{
    PostEvent(kEventDisconnected, 0, false);
}

void DataStream::PostEvent(DISPID id, LONG value, bool hasValue)
{
    if (id == kEventState && value == crConnected)
        m_wasConnected.store(true);
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    manager->Post(zebmm::com::MakeEvent(this,
                                        [id, value, hasValue](DataStream& self) {
                                            std::optional<VARIANT> argument;
                                            if (hasValue)
                                                argument = comkit::Variant::OfI4(value).Get();
                                            FireEvent(self.m_events, static_cast<IDataStream*>(&self), argument, id);
                                        }),
                  m_helper.Thread());
}

const comkit::DispatchTable<DataStream>& DataStream::Table(comkit::For<IDataStream>)
{
    using D = DataStream;
    static constexpr comkit::DispatchName names[] = {{L"Multicast", 1},
                                                     {L"pValue", 0},
                                                     {L"get_Multicast", 1},
                                                     {L"put_Multicast", 1},
                                                     {L"Encoder", 2},
                                                     {L"get_Encoder", 2},
                                                     {L"put_Encoder", 2},
                                                     {L"Coding", 3},
                                                     {L"get_Coding", 3},
                                                     {L"put_Coding", 3},
                                                     {L"Filter", 8},
                                                     {L"ppFilter", 0},
                                                     {L"get_Filter", 8},
                                                     {L"put_Filter", 8},
                                                     {L"Volume", 9},
                                                     {L"get_Volume", 9},
                                                     {L"put_Volume", 9},
                                                     {L"MetaDataFilter", 10},
                                                     {L"get_MetaDataFilter", 10},
                                                     {L"put_MetaDataFilter", 10},
                                                     {L"EnableLipSync", 11},
                                                     {L"get_EnableLipSync", 11},
                                                     {L"put_EnableLipSync", 11},
                                                     {L"Protocol", 12},
                                                     {L"get_Protocol", 12},
                                                     {L"put_Protocol", 12},
                                                     {L"KeyFrameMode", 13},
                                                     {L"get_KeyFrameMode", 13},
                                                     {L"put_KeyFrameMode", 13},
                                                     {L"Stop", 14},
                                                     {L"pFilter", 0},
                                                     {L"MediaType", 15},
                                                     {L"get_MediaType", 15}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Property<D, 1, &D::get_Multicast, &D::put_Multicast>(),
        comkit::Property<D, 2, &D::get_Encoder, &D::put_Encoder>(),
        comkit::Property<D, 3, &D::get_Coding, &D::put_Coding>(),
        comkit::Property<D, 8, &D::get_Filter, &D::put_Filter>(),
        comkit::Property<D, 9, &D::get_Volume, &D::put_Volume>(),
        comkit::Property<D, 10, &D::get_MetaDataFilter, &D::put_MetaDataFilter>(),
        comkit::Property<D, 11, &D::get_EnableLipSync, &D::put_EnableLipSync>(),
        comkit::Property<D, 12, &D::get_Protocol, &D::put_Protocol>(),
        comkit::Property<D, 13, &D::get_KeyFrameMode, &D::put_KeyFrameMode>(),
        comkit::Member<D, 14, &D::Stop>(),
        comkit::Member<D, 15, &D::get_MediaType>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

const comkit::DispatchTable<DataStream>& DataStream::Table(comkit::For<IDataStream2>)
{
    using D = DataStream;
    static constexpr comkit::DispatchName names[] = {
        {L"ConnectionState", 1}, {L"pValue", 0}, {L"get_ConnectionState", 1}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_ConnectionState>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
