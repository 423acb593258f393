// The connection of one device proxy: the device session, its initialisation and the following of its connection
// state, and the listeners (the proxy and its running streams) that hear of state changes and of the end. Shared by
// the proxy and every object of its model; any thread. The mutex guards the state, the device, the state request and
// the listeners; listeners are called with it released, a state change while m_telling is held.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "onviftqv/core.h"
#include "rvk.h"
#include "zebbase/net/url.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"

namespace ONVIF {
class ConnectionStateRequest;
class Device;
} // namespace ONVIF

namespace onviftqv {

class DeviceProxyEvents {
public:
    virtual ~DeviceProxyEvents() = default;
    // The connection is being ended.
    virtual void OnDisconnected() = 0;
    // The device's state as the connection sees it: connected or lost.
    virtual void OnConnectionState(ConnectResultEnum state) = 0;
};

class DeviceProxyInternal : public Stoppable, public std::enable_shared_from_this<DeviceProxyInternal> {
public:
    DeviceProxyInternal() = default;
    ~DeviceProxyInternal() override;

    // Blocks until the initialisation has ended: connected, refused (credentials or disconnected) or not connected.
    ConnectResultEnum Connect(const zebbase::URL& url);
    // Ends the connection: the listeners hear OnDisconnected once, and the session ends. Later calls do nothing.
    void Disconnect();
    void StopForShutdown() override { Disconnect(); }
    // Once disconnected, when the session has gone: no request of it, and no Connect, still holds it.
    bool HasEnded() const override;

    ConnectResultEnum GetState() const;
    // Null once disconnected.
    std::shared_ptr<ONVIF::Device> GetDevice() const;
    // The URL that Connect was given, with its credentials.
    zebbase::URL GetUrl() const;

    void Register(const std::shared_ptr<DeviceProxyEvents>& listener);
    void Unregister(const DeviceProxyEvents* listener);

private:
    void OnConnectionStateRequest(const std::shared_ptr<ONVIF::ConnectionStateRequest>& request);
    std::vector<std::shared_ptr<DeviceProxyEvents>> Listeners() const;

    // Held while the listeners hear of a state change, and by Disconnect while it ends the connection, so that no state
    // follows the end; recursive, as a listener may disconnect from inside its call.
    zebbase::RecursiveMutex m_telling;
    mutable zebbase::Mutex m_mutex;
    ConnectResultEnum m_state = crNotConnected;
    zebbase::URL m_url;
    std::shared_ptr<ONVIF::Device> m_device;
    std::shared_ptr<ONVIF::ConnectionStateRequest> m_connStateReq;
    bool m_disconnected = false;
    std::weak_ptr<ONVIF::Device> m_ended; // the session that Disconnect let go of
    std::vector<std::shared_ptr<DeviceProxyEvents>> m_listeners;
};

} // namespace onviftqv
