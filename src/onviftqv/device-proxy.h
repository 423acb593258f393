// The host's device proxy: connects to one device through the URL that the host gives (credentials inside), hands
// out the device's description and its model (inputs, relays, raw event configuration), and fires connection states
// and raw event messages on the thread that created it. Any host thread may call it; the mutex guards the
// connection, the state and the cached children, and is never held across the wait of Connect or a notification.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comkit/connection-point.h"
#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "onviftqv/device-proxy-internal.h"
#include "rvk.h"
#include "zebbase/net/url.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"

namespace zebbase {
class IRequest;
}

namespace onviftqv {

class RawEventConfig;

class DeviceProxy
    : public comkit::FreeThreadedObject<
          DeviceProxy, comkit::NamedDispatch<DeviceProxy, IDeviceProxy>, IOpenDeviceConnect,
          ProvideClassInfo2<CLSID_DeviceProxy, DIID_IDeviceProxyEvents>,
          comkit::NamedDispatch<DeviceProxy, IOnvifDeviceProxy>, comkit::ConnectionPointContainer<DeviceProxy>> {
public:
    DeviceProxy();
    ~DeviceProxy() override;

    // IDeviceProxy
    HRESULT STDMETHODCALLTYPE GetInterface(BSTR uuid, IUnknown** result) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE get_Info(IDeviceInfo** result) override;
    HRESULT STDMETHODCALLTYPE get_ConnectionState(ConnectResultEnum* result) override;
    HRESULT STDMETHODCALLTYPE put_DefaultTimeout(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MediaDatabase(IDispatch** result) override;
    HRESULT STDMETHODCALLTYPE get_VideoInputs(IVideoInputs** result) override;
    HRESULT STDMETHODCALLTYPE get_AudioInputs(IAudioInputs** result) override;
    HRESULT STDMETHODCALLTYPE get_Relays(IRelays** result) override;
    HRESULT STDMETHODCALLTYPE get_AlarmInputs(IAlarmInputs** result) override;
    HRESULT STDMETHODCALLTYPE get_AudioOutputs(IAudioOutputs** result) override;
    HRESULT STDMETHODCALLTYPE get_VideoOutputs(IVideoOutputs** result) override;
    HRESULT STDMETHODCALLTYPE get_CommandProcessor(IUnknown** result) override;
    HRESULT STDMETHODCALLTYPE get_AlarmState(LONG* result) override;
    HRESULT STDMETHODCALLTYPE AcknowledgeAlarm() override { return E_NOTIMPL; }

    // IOpenDeviceConnect: S_OK with the outcome in result, whatever happened.
    HRESULT STDMETHODCALLTYPE Connect(BSTR url, LONG unused, ConnectResultEnum* result, IDeviceProxy** proxy) override;

    // IOnvifDeviceProxy
    HRESULT STDMETHODCALLTYPE get_RawEventConfig(IRawEventConfig** result) override;

    IConnectionPoint* ConnectionPointAt(std::size_t index);
    static const comkit::DispatchTable<DeviceProxy>& Table(comkit::For<IDeviceProxy>);
    static const comkit::DispatchTable<DeviceProxy>& Table(comkit::For<IOnvifDeviceProxy>);

    // From the connection, on a pool thread or the thread that disconnects.
    void OnConnectionState(ConnectResultEnum state);
    void OnDisconnected();

private:
    struct Listener;

    // get_ConnectionState for the dispatch table, which passes integers.
    HRESULT ConnectionStateValue(LONG* result);

    // Ends a connection that the proxy has let go of: its raw events, its listener entry and its session.
    void EndConnection(const std::shared_ptr<DeviceProxyInternal>& connection,
                       const std::shared_ptr<zebbase::IRequest>& rawEvents);
    void StartRawEvents(const std::shared_ptr<DeviceProxyInternal>& connection);
    void PostState(ConnectResultEnum state);
    void PostRawEvent(std::string message);
    std::shared_ptr<DeviceProxyInternal> Connection() const;

    template <class Collection, class Interface, class Fill>
    HRESULT GetCollection(comkit::Ptr<Collection>& cache, Interface** result, Fill fill);
    // A collection of the device's parts, made once from the device record; E_UNEXPECTED without a device.
    template <class Collection, class Interface, class Fill>
    HRESULT GetDeviceCollection(comkit::Ptr<IUnknown>& cache, Interface** result, Fill fill);

    mutable zebbase::Mutex m_mutex;
    comkit::Ptr<IUnknown> m_videoInputs, m_audioInputs, m_relays, m_alarmInputs, m_audioOutputs, m_videoOutputs;
    comkit::Ptr<IDeviceInfo> m_info;
    comkit::Ptr<RawEventConfig> m_rawEventConfig;
    ConnectResultEnum m_connState = crNotConnected;
    bool m_wasConnected = false;
    zebbase::URL m_url;
    std::shared_ptr<DeviceProxyInternal> m_devProxy;
    std::shared_ptr<Listener> m_listener;
    std::shared_ptr<zebbase::IRequest> m_rawEventReq;
    std::wstring m_model;
    std::string m_firmware;
    bool m_hasPtz = false;
    bool m_hasAudio = false;

    comkit::ConnectionPoint<IDispatch> m_stateEvents{*this, DIID_IDeviceProxyEvents};
    comkit::ConnectionPoint<IDispatch> m_rawEvents{*this, DIID_IRawEvents};
    zebmm::com::ComHelper<DeviceProxy> m_helper{this};
};

} // namespace onviftqv
