#include "onviftqv/device-proxy.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onvif/soap/raw-event-forward-request.h"
#include "onviftqv/audio-input.h"
#include "onviftqv/event-firing.h"
#include "onviftqv/raw-event-config.h"
#include "onviftqv/relay.h"
#include "onviftqv/video-input.h"
#include "zebbase/text/unicode.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/com/device-info.h"
#include "zebmm/com/open-collection.h"

namespace onviftqv {

// The proxy as a listener of its connection: it reaches the proxy only while the proxy's count is above zero.
struct DeviceProxy::Listener final : DeviceProxyEvents {
    explicit Listener(DeviceProxy* proxy) : m_proxy(proxy) {}
    void OnDisconnected() override
    {
        if (const auto proxy = m_proxy.Lock())
            proxy->OnDisconnected();
    }
    void OnConnectionState(ConnectResultEnum state) override
    {
        if (const auto proxy = m_proxy.Lock())
            proxy->OnConnectionState(state);
    }
    comkit::Weak<DeviceProxy> m_proxy;
};

DeviceProxy::DeviceProxy() : m_listener(std::make_shared<Listener>(this)) {}

DeviceProxy::~DeviceProxy()
{
    // A host that never called Disconnect: the connection ends here, with no event.
    EndConnection(m_devProxy, m_rawEventReq);
    m_stateEvents.Clear();
    m_rawEvents.Clear();
}

void DeviceProxy::EndConnection(const std::shared_ptr<DeviceProxyInternal>& connection,
                                const std::shared_ptr<zebbase::IRequest>& rawEvents)
{
    if (rawEvents)
        rawEvents->Cancel();
    if (!connection)
        return;
    connection->Unregister(m_listener.get());
    connection->Disconnect();
}

std::shared_ptr<DeviceProxyInternal> DeviceProxy::Connection() const
{
    const std::scoped_lock lock(m_mutex);
    return m_devProxy;
}

HRESULT DeviceProxy::Connect(BSTR url, LONG, ConnectResultEnum* result, IDeviceProxy** proxy)
{
    if (!result || !proxy)
        return E_POINTER;
    *proxy = nullptr;
    *result = crNotConnected;
    return comkit::Guard([&] {
        const auto connection = std::make_shared<DeviceProxyInternal>();
        const auto parsed = zebbase::URL::ParseWide(url ? std::wstring(url, SysStringLen(url)) : std::wstring());
        std::shared_ptr<DeviceProxyInternal> old;
        std::shared_ptr<zebbase::IRequest> oldRawEvents;
        {
            const std::scoped_lock lock(m_mutex);
            old = std::exchange(m_devProxy, connection);
            oldRawEvents = std::move(m_rawEventReq);
            m_connState = crNotConnected;
            m_wasConnected = false;
            m_url = parsed;
            m_videoInputs.Reset();
            m_audioInputs.Reset();
            m_relays.Reset();
            m_info.Reset();
        }
        EndConnection(old, oldRawEvents);

        const bool usable = parsed.IsValid() && parsed.GetScheme() == L"http" && parsed.GetHost().IsValid() &&
                            parsed.GetHost().HasAddress();
        // Once admitted, the connection is one that a shut-down disconnects, and then it opens nothing more.
        const bool admitted = usable && static_cast<bool>(TheCore().Admit(connection));
        const auto state = admitted ? connection->Connect(parsed) : crNotConnected;
        connection->Register(m_listener);
        bool current = false;
        {
            const std::scoped_lock lock(m_mutex);
            current = m_devProxy == connection;
            if (current)
                m_connState = state;
        }
        const auto device = connection->GetDevice();
        if (!current || state != crConnected || !device) {
            connection->Unregister(m_listener.get());
            connection->Disconnect();
            const std::scoped_lock lock(m_mutex);
            if (m_devProxy == connection) {
                m_devProxy.reset();
                m_connState = current ? state : crNotConnected;
            }
            *result = current ? state : crNotConnected;
            return S_OK;
        }
        {
            const std::scoped_lock lock(m_mutex);
            m_wasConnected = true;
            const auto& description = device->GetDescription();
            m_model = description.model;
            m_firmware = description.firmwareVersion;
            m_hasPtz = description.hasPtz;
            m_hasAudio = !device->GetDeviceInfo().audioSources.empty();
        }
        if (!device->GetDeviceInfo().eventProperties.empty())
            StartRawEvents(connection);
        *result = crConnected;
        return QueryInterface(__uuidof(IDeviceProxy), reinterpret_cast<void**>(proxy));
    });
}

void DeviceProxy::StartRawEvents(const std::shared_ptr<DeviceProxyInternal>& connection)
{
    const auto device = connection->GetDevice();
    if (!device)
        return;
    const auto request = device->CreateRawEventForwardRequest();
    {
        const std::scoped_lock lock(m_mutex);
        if (m_devProxy != connection)
            return;
        m_rawEventReq = request;
    }
    // While the request runs, its callback keeps the proxy alive.
    AddRef();
    const std::shared_ptr<DeviceProxy> keep(this, [](DeviceProxy* proxy) { proxy->Release(); });
    const std::weak_ptr<ONVIF::RawEventForwardRequest> weak = request;
    request->Start([keep, weak](const std::shared_ptr<zebbase::IRequest>&) {
        const auto running = weak.lock();
        if (!running)
            return;
        try {
            while (running->Next())
                keep->PostRawEvent(running->Get());
        } catch (...) {
            // A message that can't be copied is dropped; the next one may pass.
        }
    });
}

void DeviceProxy::PostRawEvent(std::string message)
{
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    manager->Post(zebmm::com::MakeEvent(this,
                                        [message = std::move(message)](DeviceProxy& self) {
                                            comkit::Variant text = comkit::Variant::Of(comkit::Bstr::FromUtf8(message));
                                            FireEvent(self.m_rawEvents, static_cast<IDeviceProxy*>(&self), text.Get());
                                        }),
                  m_helper.Thread());
}

void DeviceProxy::PostState(ConnectResultEnum state)
{
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    manager->Post(zebmm::com::MakeEvent(this,
                                        [state](DeviceProxy& self) {
                                            const auto value = comkit::Variant::OfI4(state);
                                            FireEvent(self.m_stateEvents, static_cast<IDeviceProxy*>(&self),
                                                      value.Get());
                                        }),
                  m_helper.Thread());
}

void DeviceProxy::OnConnectionState(ConnectResultEnum state)
{
    {
        const std::scoped_lock lock(m_mutex);
        if (state == crConnected)
            m_wasConnected = true;
        const auto now = state == crConnected ? crConnected : m_wasConnected ? crConnectionLost : crNotConnected;
        if (now == m_connState)
            return;
        m_connState = now;
        state = now;
    }
    PostState(state);
}

void DeviceProxy::OnDisconnected()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_connState = crDisconnected;
    }
    PostState(crDisconnected);
}

HRESULT DeviceProxy::Disconnect()
{
    return comkit::Guard([&] {
        std::shared_ptr<DeviceProxyInternal> connection;
        std::shared_ptr<zebbase::IRequest> rawEvents;
        {
            const std::scoped_lock lock(m_mutex);
            connection = std::move(m_devProxy);
            rawEvents = std::move(m_rawEventReq);
        }
        if (rawEvents)
            rawEvents->Cancel();
        if (!connection)
            return;
        connection->Disconnect(); // the proxy hears OnDisconnected, which posts state 6
        connection->Unregister(m_listener.get());
    });
}

HRESULT DeviceProxy::GetInterface(BSTR uuid, IUnknown** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    IID iid{};
    if (!uuid || FAILED(CLSIDFromString(uuid, &iid)))
        return E_FAIL;
    return SUCCEEDED(QueryInterface(iid, reinterpret_cast<void**>(result))) ? S_OK : E_FAIL;
}

HRESULT DeviceProxy::get_ConnectionState(ConnectResultEnum* result)
{
    if (!result)
        return E_POINTER;
    const std::scoped_lock lock(m_mutex);
    *result = m_connState;
    return S_OK;
}

HRESULT DeviceProxy::ConnectionStateValue(LONG* result)
{
    ConnectResultEnum state{};
    const HRESULT code = get_ConnectionState(result ? &state : nullptr);
    if (result)
        *result = state;
    return code;
}

HRESULT DeviceProxy::get_Info(IDeviceInfo** result)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        if (!m_info) {
            auto info = comkit::Make<zebmm::com::CDeviceInfo>();
            auto& fields = info->Edit();
            fields.ipAddress = m_url.GetHost().ToString();
            fields.progId = L"RVK.ONVIF.DeviceProxy";
            fields.type = 0;
            fields.subType = 1;
            fields.description = m_model;
            fields.audio = m_hasAudio;
            fields.flagB = m_hasPtz;
            fields.softwareVersion = zebbase::Utf8ToWide(m_firmware.c_str());
            info->AddURL(m_url);
            m_info = info.As<IDeviceInfo>();
        }
        return m_info;
    });
}

HRESULT DeviceProxy::get_MediaDatabase(IDispatch** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
}

HRESULT DeviceProxy::get_CommandProcessor(IUnknown** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
}

HRESULT DeviceProxy::get_AlarmState(LONG* result)
{
    if (!result)
        return E_POINTER;
    *result = 1;
    return E_NOTIMPL;
}

template <class Collection, class Interface, class Fill>
HRESULT DeviceProxy::GetCollection(comkit::Ptr<Collection>& cache, Interface** result, Fill fill)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        if (!cache)
            cache = fill();
        return cache.template As<Interface>();
    });
}

namespace {

template <class Collection>
comkit::Ptr<IUnknown> EmptyCollection()
{
    return comkit::Ptr<IUnknown>(static_cast<IOpenCollection*>(comkit::Make<Collection>().Get()));
}

} // namespace

template <class Collection, class Interface, class Fill>
HRESULT DeviceProxy::GetDeviceCollection(comkit::Ptr<IUnknown>& cache, Interface** result, Fill fill)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const auto connection = Connection();
    const auto device = connection ? connection->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return GetCollection(cache, result, [&] {
        auto collection = comkit::Make<Collection>();
        fill(*collection, connection, device->GetDeviceInfo());
        return comkit::Ptr<IUnknown>(static_cast<IOpenCollection*>(collection.Get()));
    });
}

HRESULT DeviceProxy::get_VideoInputs(IVideoInputs** result)
{
    return GetDeviceCollection<zebmm::com::CVideoInputs>(
        m_videoInputs, result, [](auto& collection, const auto& connection, const ONVIF::DeviceInfo& info) {
            for (const auto& source : info.GetVideoSourcesWithProfiles()) {
                auto input = comkit::Make<VideoInput>(connection, source.token);
                comkit::Check(collection.AddItem(static_cast<IVideoInput*>(input.Get())));
            }
        });
}

HRESULT DeviceProxy::get_AudioInputs(IAudioInputs** result)
{
    return GetDeviceCollection<zebmm::com::CAudioInputs>(
        m_audioInputs, result, [](auto& collection, const auto& connection, const ONVIF::DeviceInfo& info) {
            for (const auto& [token, name] : info.audioSources) {
                auto input = comkit::Make<AudioInput>(connection, token);
                comkit::Check(collection.AddItem(static_cast<IAudioInput*>(input.Get())));
            }
        });
}

HRESULT DeviceProxy::get_Relays(IRelays** result)
{
    return GetDeviceCollection<zebmm::com::CRelays>(
        m_relays, result, [](auto& collection, const auto& connection, const ONVIF::DeviceInfo& info) {
            for (const auto& [token, relay] : info.relayOutputs) {
                auto item = comkit::Make<Relay>(connection, token);
                comkit::Check(collection.AddItem(static_cast<IRelay*>(item.Get())));
            }
        });
}

HRESULT DeviceProxy::get_AlarmInputs(IAlarmInputs** result)
{
    return GetCollection(m_alarmInputs, result, [] { return EmptyCollection<zebmm::com::CAlarmInputs>(); });
}

HRESULT DeviceProxy::get_AudioOutputs(IAudioOutputs** result)
{
    return GetCollection(m_audioOutputs, result, [] { return EmptyCollection<zebmm::com::CAudioOutputs>(); });
}

HRESULT DeviceProxy::get_VideoOutputs(IVideoOutputs** result)
{
    return GetCollection(m_videoOutputs, result, [] { return EmptyCollection<zebmm::com::CVideoOutputs>(); });
}

HRESULT DeviceProxy::get_RawEventConfig(IRawEventConfig** result)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        if (!m_rawEventConfig)
            m_rawEventConfig = comkit::Make<RawEventConfig>(m_devProxy);
        return m_rawEventConfig.As<IRawEventConfig>();
    });
}

IConnectionPoint* DeviceProxy::ConnectionPointAt(std::size_t index)
{
    switch (index) {
    case 0:
        return &m_stateEvents;
    case 1:
        return &m_rawEvents;
    default:
        return nullptr;
    }
}

const comkit::DispatchTable<DeviceProxy>& DeviceProxy::Table(comkit::For<IDeviceProxy>)
{
    using D = DeviceProxy;
    static constexpr comkit::DispatchName names[] = {
        {L"UUID", 0},
        {L"ppInterface", 1},
        {L"GetInterface", 1},
        {L"Disconnect", 2},
        {L"Info", 3},
        {L"ppDeviceInfo", 0},
        {L"get_Info", 3},
        {L"ConnectionState", 4},
        {L"pValue", 0},
        {L"get_ConnectionState", 4},
        {L"DefaultTimeout", 5},
        {L"_arg1", 0},
        {L"put_DefaultTimeout", 5},
        {L"MediaDatabase", 6},
        {L"ppMediaDatabase", 0},
        {L"get_MediaDatabase", 6},
        {L"VideoInputs", 7},
        {L"ppVideoInputs", 0},
        {L"get_VideoInputs", 7},
        {L"AudioInputs", 8},
        {L"ppAudioInputs", 0},
        {L"get_AudioInputs", 8},
        {L"Relays", 9},
        {L"ppRelays", 0},
        {L"get_Relays", 9},
        {L"AlarmInputs", 10},
        {L"ppAlarmInputs", 0},
        {L"get_AlarmInputs", 10},
        {L"AudioOutputs", 11},
        {L"ppAudioOutputs", 0},
        {L"get_AudioOutputs", 11},
        {L"VideoOutputs", 12},
        {L"ppVideoOutputs", 0},
        {L"get_VideoOutputs", 12},
        {L"CommandProcessor", 13},
        {L"ppCommandProcessor", 0},
        {L"get_CommandProcessor", 13},
        {L"AlarmState", 14},
        {L"pAlarmState", 0},
        {L"get_AlarmState", 14},
        {L"AcknowledgeAlarm", 15},
    };
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 1, &D::GetInterface>(),
        comkit::Member<D, 2, &D::Disconnect>(),
        comkit::Member<D, 3, &D::get_Info>(),
        comkit::Member<D, 4, &D::ConnectionStateValue>(),
        comkit::Member<D, 5, &D::put_DefaultTimeout>(),
        comkit::Member<D, 6, &D::get_MediaDatabase>(),
        comkit::Member<D, 7, &D::get_VideoInputs>(),
        comkit::Member<D, 8, &D::get_AudioInputs>(),
        comkit::Member<D, 9, &D::get_Relays>(),
        comkit::Member<D, 10, &D::get_AlarmInputs>(),
        comkit::Member<D, 11, &D::get_AudioOutputs>(),
        comkit::Member<D, 12, &D::get_VideoOutputs>(),
        comkit::Member<D, 13, &D::get_CommandProcessor>(),
        comkit::Member<D, 14, &D::get_AlarmState>(),
        comkit::Member<D, 15, &D::AcknowledgeAlarm>(),
    };
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

const comkit::DispatchTable<DeviceProxy>& DeviceProxy::Table(comkit::For<IOnvifDeviceProxy>)
{
    using D = DeviceProxy;
    static constexpr comkit::DispatchName names[] = {
        {L"RawEventConfig", 1}, {L"ppRawEventConfig", 0}, {L"get_RawEventConfig", 1}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_RawEventConfig>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
