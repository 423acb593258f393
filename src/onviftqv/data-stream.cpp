/*
 * Runs one audio or video stream of a device for the host. The first start picks a profile, makes
 * a client and hands it a callback; the last stop takes the client out and waits for a packet in
 * progress. A run is known by a generation number, raised at a first start and again at the end,
 * and the callback carries its own number. Settings, count and client change under m_stateMutex,
 * while the connection flags are atomics. Events are posted to the helper's thread rather than
 * fired in place. The connection and the core reach the stream through adapters that hold it
 * weakly.
 */
#include "onviftqv/data-stream.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onvif/rtsp/rtsp-client.h"
#include "onvif/rtsp/sdp-session.h"
#include "onvif/soap/transaction-manager.h"
#include "onviftqv/core.h"
#include "onviftqv/device-proxy-internal.h"
#include "onviftqv/event-firing.h"
#include "onviftqv/live-stream.h"
#include "onviftqv/profile-choice.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

namespace onviftqv {
namespace {

// The kinds of the three live streams: audio frames, video frames, and the companion record of each video frame.
const GUID kLiveKinds[3] = {
    {0x7DA4C433, 0x20F0, 0x4760, {0x9A, 0xB0, 0x11, 0x65, 0x0F, 0xC7, 0x0B, 0x9D}},
    {0xC22856B1, 0xAF2D, 0x456F, {0x87, 0xD4, 0x1D, 0x29, 0xAA, 0x00, 0xB5, 0xE9}},
    {0xCD8DAD3D, 0xC921, 0x46C4, {0x8C, 0xB3, 0xD8, 0xD6, 0xDD, 0x9F, 0x96, 0x59}},
};

// Start flag for protocol 1; the UDP transports pass 0.
constexpr std::uint32_t kInterleaved = 0x100;
constexpr std::uint32_t kVideoMask =
    ONVIF::sstH264 | ONVIF::sstMP4VES | ONVIF::sstJPEG | ONVIF::sstH265 | ONVIF::sstMP2T;
// AAC is asked for as the stream's description names it and arrives as the patched sub type.
constexpr std::uint32_t kAudioMask =
    ONVIF::sstPCMA | ONVIF::sstPCMU | ONVIF::sstG726_16 | ONVIF::sstG726_24 | ONVIF::sstG726_32 | ONVIF::sstG726_40 |
    ONVIF::AdvancedRTSPClient::PatchedAacSubType | ONVIF::sstL16 | ONVIF::sstMPEG4Generic;
// Milliseconds, so 5 seconds; set on each run's new client before it starts.
constexpr std::int64_t kRetryMs = 5000;
// Dispatch ids under which the host's sinks get the events. The first is posted without an
// argument, the other two with a LONG.
constexpr DISPID kEventDisconnected = 1;
constexpr DISPID kEventVolume = 2;
constexpr DISPID kEventState = 3;

class RtspStreamClient final : public StreamClient {
public:
    void SetCredentials(const std::wstring& user, const std::wstring& password) override
    {
        m_client->SetCredentials(user, password);
    }
    void SetRetryDelay(const zebbase::Time& delay) override { m_client->SetRetryDelay(delay); }
    void Start(ONVIF::AdvancedRTSPClient::UriRequestFactory factory, std::uint32_t mediaType, std::uint32_t subTypeMask,
               std::uint32_t flags, ONVIF::AdvancedRTSPClient::Consumer consumer) override
    {
        m_client->Start(std::move(factory), mediaType, subTypeMask, flags, std::move(consumer));
    }
    void Stop() override { m_client->Stop(); }

private:
    const std::shared_ptr<ONVIF::AdvancedRTSPClient> m_client = ONVIF::AdvancedRTSPClient::Make();
};

// Stands in when the constructor gets an empty factory. StartInternal calls it at a first start,
// so no RTSP client serves two runs.
std::shared_ptr<StreamClient> MakeRtspClient()
{
    return std::make_shared<RtspStreamClient>();
}

} // namespace

// The stream as a listener of its connection, from its first start to its last stop.
struct DataStream::Listener final : DeviceProxyEvents {
    explicit Listener(DataStream* stream) : m_stream(stream) {}
    void OnDisconnected() override
    {
        // The strong reference lasts for the call, so the stream can't be destroyed halfway
        // through handling it. If the stream has already gone, the report is dropped.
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
    // Stopping the client is not enough to count as ended: the callback must have been let go too,
    // as it could still call into the stream. A stream that no longer exists has no callback left,
    // because the callback would have kept it alive.
    bool HasEnded() const override
    {
        const auto stream = m_stream.Lock();
        return !stream || stream->ConsumerReleased();
    }
    comkit::Weak<DataStream> m_stream;
};

DataStream::DataStream(std::shared_ptr<DeviceProxyInternal> connection, IUnknown* controller, MediaKind kind,
                       StreamSettings settings, StreamClientFactory clients)
    : m_devProxy(std::move(connection)),
      m_controller(controller),
      m_kind(kind),
      m_hostCore(TheCore().HostCore()),
      m_frameFactory(TheCore().FrameFactory()),
      m_settings(std::move(settings)),
      m_clients(clients ? std::move(clients) : MakeRtspClient),
      m_listener(std::make_shared<Listener>(this)),
      m_shutdownHook(std::make_shared<ShutdownHook>(this))
{
    // Tested after the pointers have been taken from the core, so a stopped core or a missing
    // pointer ends construction here, and the methods can use both without a null test.
    if (!TheCore().IsStarted() || !m_hostCore || !m_frameFactory)
        throw comkit::Error(E_UNEXPECTED);
    // The dispatcher gets a plain pointer to the factory. m_frameFactory is declared ahead of
    // m_dispatcher, so it is destroyed after it; keep that order.
    m_dispatcher = std::make_unique<zebmm::rtp::DeencapsulatorDispatcher>(m_frameFactory.get());
}

void DataStream::FinalConstruct()
{
    // The index serves both arrays, so the order of kLiveKinds has to match kAudioLive, kVideoLive
    // and kCompanionLive.
    for (std::size_t n = 0; n < 3; ++n)
        m_live[n] = comkit::Make<LiveStream>(this, kLiveKinds[n]);
}

// A client that holds the callback keeps the stream alive, so one found here no longer holds it or
// never got it, as after a start that found no device or profile.
DataStream::~DataStream()
{
    std::shared_ptr<StreamClient> client;
    {
        const std::scoped_lock lock(m_stateMutex);
        client = std::move(m_client);
    }
    if (client)
        client->Stop();
    // A start that found no profile leaves the listener registered until a stop; without one, it
    // is removed here.
    if (m_devProxy)
        m_devProxy->Unregister(m_listener.get());
    m_events.Clear();
}

// The result is the interface of the object the host's core made for this stream, not this
// object's own. A success code that comes without an object is treated as a failure.
comkit::Ptr<IDataStream> DataStream::HandToHost()
{
    comkit::Ptr<IUnknown> hostObject;
    comkit::Check(m_hostCore->AddDataStream(static_cast<IDataStream*>(this), hostObject.Put()));
    if (!hostObject)
        throw comkit::Error(E_UNEXPECTED);
    comkit::Ptr<IDataStream> stream;
    comkit::Check(hostObject->QueryInterface(__uuidof(IDataStream), stream.PutVoid()));
    return stream;
}

HRESULT DataStream::QueryOther(REFIID iid, void** out) noexcept
{
    // The controller is a separate COM object: further queries on the pointer returned go to it
    // and not to this stream.
    if (IsEqualIID(iid, __uuidof(ICameraController)))
        return m_controller ? m_controller->QueryInterface(iid, out) : E_NOINTERFACE;
    return E_NOINTERFACE;
}

// Value is deduced from both parameters, so callers cast to the exact type: a plain 0 beside a
// LONG* would not compile. The argument is read before the call, which is why getters of
// m_settings take the lock first.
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
    // VARIANT_TRUE is -1, so the bool is mapped; a cast would give 1.
    return Setting(value, m_settings.multicast ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT DataStream::put_Multicast(VARIANT_BOOL value)
{
    const std::scoped_lock lock(m_stateMutex);
    if (m_settings.fixed)
        return E_UNEXPECTED;
    // Multicast and protocol 1 exclude each other. With protocol 1, -1 is refused but 0 passes, as
    // switching multicast off is no conflict.
    if (value != VARIANT_FALSE && m_settings.protocol == 1)
        return E_INVALIDARG;
    // A running client is not touched: StartInternal copies the settings, so the change counts
    // from the next first start.
    m_settings.multicast = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT DataStream::put_Encoder(LONG)
{
    const std::scoped_lock lock(m_stateMutex);
    // Neither answer changes anything; the code merely tells a stream with fixed settings from one
    // whose encoder can't be set here.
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
    // The pointer is tested before the kind, so a null on a video stream gives E_POINTER, not
    // E_NOTIMPL.
    if (m_kind != MediaKind::Audio)
        return E_NOTIMPL;
    *value = m_volume.load();
    return S_OK;
}

HRESULT DataStream::put_Volume(LONG value)
{
    if (m_kind != MediaKind::Audio)
        return E_NOTIMPL;
    // Stored before the event is posted, so the new volume stands even if posting fails. The event
    // is posted for an unchanged value too, unlike the state event.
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
    // The counterpart of the test in put_Multicast. Both setters test and write under the same
    // lock; otherwise two threads could each pass their test and leave protocol 1 together with
    // multicast.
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
    // The enumerators are the numbers the host sees, 1 for video and 2 for audio, so they can't be
    // renumbered freely. The kind is const and needs no lock.
    return Setting(value, static_cast<LONG>(m_kind));
}

HRESULT DataStream::get_ConnectionState(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = ConnectionState();
    return S_OK;
}

// A video stream maps -1, 0 and 1 to slots 0, 1 and 2: audio, video and companion. An audio stream
// has index 0 alone, which is slot 0. Other indexes give S_FALSE, a success code, so a caller has
// to look at the pointer, which is then null. A stream handed out carries a reference that the
// caller releases.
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

// The input number is the one-based place of the stream's video source in the device's list: a
// token found at n = 2 gives 3. With equal tokens the first match counts, and a token that is not
// in the list gives E_FAIL.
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
            // A stream made for a given profile has no source token of its own, so the token comes
            // from that profile's video source configuration.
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
            // Both strings are built before either is detached. If the second can't be made, the
            // first is freed by its owner and the outputs stay unwritten.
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

// A first start goes through four stages: make the client and count the run under the lock, choose
// the profile, start the client outside the lock, then look whether a stop came in between.
// Further starts merely count.
void DataStream::StartInternal()
{
    // Until the client has started, a shut-down waits; one that has begun refuses it.
    const auto admission = TheCore().Admit(m_shutdownHook);
    // Refused before the count is raised, so a start that throws here needs no stop.
    if (!admission)
        throw comkit::Error(E_UNEXPECTED);
    std::shared_ptr<StreamClient> client;
    std::uint64_t generation = 0;
    StreamSettings settings;
    {
        const std::scoped_lock lock(m_stateMutex);
        // Two live streams started one after the other give counts 1 and 2, and the second returns
        // here to share the running client. Their stops lead through 1 to 0, where the run ends.
        if (++m_startCount != 1)
            return;
        client = m_clients();
        m_client = client;
        // With the increase in EndRun, numbers are not reused: the first run is 1, its end makes
        // it 2, the next run is 3. A late packet marked 1 matches neither.
        generation = ++m_generation;
        // The rest of the start works on this copy, so a setter on another thread can't mix old
        // and new settings within one run.
        settings = m_settings;
        m_devProxy->Register(m_listener); // under the lock, so that a stop that overtakes this start removes it
    }
    const auto device = m_devProxy->GetDevice();
    // Without a source token the given profile is played as it stands. With one, the choice is
    // made again from the device's present profiles, and an empty result means that none fits.
    std::optional<std::string> profile = settings.profileToken;
    if (device && !settings.sourceToken.empty()) {
        const auto& profiles = device->GetDeviceInfo().profiles;
        profile = m_kind == MediaKind::Video ? BestVideoProfile(profiles, settings.sourceToken)
                                             : BestAudioProfile(profiles, settings.sourceToken);
        if (!profile)
            ZEBBASE_LOG(2, "Could not find a profile for source token " << settings.sourceToken);
    }
    if (!device || !profile) {
        // m_receiving begins as true, so on a new stream this is a change and posts a state event;
        // if it is already false, nothing is posted. The start stays counted and the unstarted
        // client stays in m_client until a stop.
        SetReceiving(false); // nothing runs, and the host can see it
        return;
    }
    {
        const std::scoped_lock lock(m_stateMutex);
        m_settings.profileToken = *profile;
    }
    // Read at each run, so credentials changed on the device's transaction manager apply from the
    // next first start.
    const auto& tam = device->GetTransactionManager();
    client->SetCredentials(tam->GetUser(), tam->GetPassword());
    client->SetRetryDelay(zebbase::Time::FromMilliseconds(kRetryMs));
    const bool tcp = settings.protocol == 1;
    // Protocol 1 is tested first, so settings constructed with both it and multicast travel over
    // TCP.
    const auto transport = tcp                  ? ONVIF::TransportType::TCP
                           : settings.multicast ? ONVIF::TransportType::UDPMulticast
                                                : ONVIF::TransportType::UDPUnicast;
    const bool video = m_kind == MediaKind::Video;

    // While the client may call it, the consumer keeps the stream alive.
    AddRef();
    // The deleter gives back the reference taken above, also when the shared_ptr itself can't be
    // made, since its constructor then calls the deleter. The callback copies the pointer, which
    // forms a cycle from stream to client to callback and back; it lasts until the client lets go
    // of the callback.
    const std::shared_ptr<DataStream> keep(this, [](DataStream* stream) { stream->Release(); });
    {
        // Set before the client starts, so that a shut-down asking HasEnded sees the reference for
        // as long as a callback may hold it.
        const std::scoped_lock lock(m_stateMutex);
        m_consumer = keep;
    }
    client->Start(device->MakeRtspUrlRequestFactory(*profile, transport), video ? ONVIF::mtVideo : ONVIF::mtAudio,
                  video ? kVideoMask : kAudioMask, tcp ? kInterleaved : 0,
                  [keep, generation](const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                                     std::uint32_t subType, const zebbase::Time& time, const zebbase::Time& deviceTime,
                                     std::uint32_t result) {
                      keep->OnRtpReceived(generation, data, size, mediaType, subType, time, deviceTime, result);
                  });
    // A plain store: it sets what ConnectionState computes from, but posts no event, unlike
    // OnConnectionState.
    m_deviceState.store(m_devProxy->GetState());

    bool overtaken = false;
    {
        const std::scoped_lock lock(m_stateMutex);
        // Compared with this start's own client, not with null: after a stop and another start,
        // m_client holds the next run's client, and the one started here still has to be stopped.
        overtaken = m_client != client;
    }
    if (overtaken) // a stop came while this start ran: the client it took out was this one, not yet started then
        client->Stop();
}

void DataStream::StopInternal()
{
    bool last = false;
    {
        const std::scoped_lock lock(m_stateMutex);
        // A stop without a start is ignored, which also covers stops that come after
        // StopForShutdown has cleared the count.
        if (m_startCount == 0)
            return;
        last = --m_startCount == 0;
    }
    // Decided under the lock but acted on outside it, because EndRun takes m_stateMutex itself.
    if (last) {
        EndRun();
        return;
    }
    // The live stream that stopped is no longer started: once a packet under way has been handled, no item comes on it.
    const auto packet = AwaitPacketUnderWay();
}

void DataStream::StopForShutdown()
{
    {
        const std::scoped_lock lock(m_stateMutex);
        m_startCount = 0; // the host's later stops find nothing to stop
    }
    EndRun();
}

// A weak pointer that was never set counts as expired, so a stream that has not run is released
// from the beginning. During a start, the local reference in StartInternal counts as well.
bool DataStream::ConsumerReleased()
{
    const std::scoped_lock lock(m_stateMutex);
    return m_consumer.expired();
}

// The order matters: first the generation changes, so that new packets are turned away, then the
// packet under way is awaited, and last the client is stopped. A second call finds no client and
// stops nothing.
void DataStream::EndRun()
{
    std::shared_ptr<StreamClient> client;
    {
        const std::scoped_lock lock(m_stateMutex);
        // The move leaves m_client null. That lets one of two simultaneous ends stop the client,
        // and tells a start still in progress that it was overtaken.
        client = std::move(m_client);
        ++m_generation;
        m_devProxy->Unregister(m_listener.get());
    }
    {
        // A packet that passed the run's check before the change above is handled to its end first; every later one
        // finds the run over, so none can take the reset meant for the next run's first packet.
        const auto packet = AwaitPacketUnderWay();
        m_resetPending.store(true);
    }
    // Both locks taken here have been released, so a packet thread that needs one of them can go
    // on while the client stops.
    if (client)
        client->Stop();
}

// The lock returned may own nothing: under the sessions' lock it is tried once, without blocking.
// Callers go on either way and use it for its scope.
std::unique_lock<zebbase::RecursiveMutex> DataStream::AwaitPacketUnderWay()
{
    // A sink of a stream on the RTSP connection holds the sessions' lock; when it disconnects the device, another
    // stream's sink may be about to take that lock to stop its own stream. That one's packet is not waited for.
    if (ONVIF::RtspClientMutex().HasLock())
        return std::unique_lock(m_packetMutex, std::try_to_lock);
    return std::unique_lock(m_packetMutex);
}

void DataStream::RequestKeyItem()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    ZEBBASE_LOG(1, "Queuing I-Frame request to "
                       << (device ? device->GetDeviceServiceAddress().WithoutCredentials().ToStringA() : std::string())
                       << " due to external request");
    // Only marks the request and returns; a second one made while the flag is set adds nothing.
    m_keyRequested.store(true);
}

// Connected takes both a connected device and arriving data. If the device is connected but data
// has stopped, the answer is crConnectionLost when a connected state was announced before, and
// otherwise crNotConnected.
LONG DataStream::ConnectionState()
{
    if (m_deviceState.load() == crConnected && m_receiving.load())
        return crConnected;
    return m_wasConnected.load() ? crConnectionLost : crNotConnected;
}

void DataStream::SetReceiving(bool receiving)
{
    // Every packet says so: a state that stands is only read, which costs no interlocked write.
    if (m_receiving.load() != receiving && m_receiving.exchange(receiving) != receiving)
        PostEvent(kEventState, ConnectionState(), true);
}

void DataStream::OnConnectionState(ConnectResultEnum state)
{
    // The posted value is the combined state, not the one passed in: crConnected from the device
    // while no data arrives goes out as lost or not connected.
    if (m_deviceState.exchange(state) != state)
        PostEvent(kEventState, ConnectionState(), true);
}

void DataStream::OnDisconnected()
{
    // Queued before EndRun, which may have to wait for a packet. With a count of 2 at this point,
    // another start makes 3 and opens no client; the count has to return to 0 first.
    PostEvent(kEventDisconnected, 0, false);
    // The run ends with its device; the host's starts stay counted, and its stops pair them.
    EndRun();
}

void DataStream::PostEvent(DISPID id, LONG value, bool hasValue)
{
    // Noted before the manager is looked up, so the later answer crConnectionLost is right even if
    // the event itself is dropped.
    if (id == kEventState && value == crConnected)
        m_wasConnected.store(true);
    // Without a manager the event is dropped silently, and callers are not told.
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    // Opened before the event is made and kept until it has been posted.
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    // The value is captured now, so a sink gets the state as it was at the change, even if it has
    // moved on by delivery.
    manager->Post(zebmm::com::MakeEvent(this,
                                        [id, value, hasValue](DataStream& self) {
                                            // Left empty for an event without a value, so the sink
                                            // is called with no argument.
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
    // Accessor names share their property's id, so L"Volume" and L"get_Volume" both lead to 9.
    // Names with 0 are parameters, given by position. Each nonzero id needs an entry in the
    // members below.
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
    // Static, like the two arrays it is built from, so the reference returned stays valid.
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

// Ids count separately for each interface: 1 is ConnectionState here but Multicast in the table of
// IDataStream.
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
