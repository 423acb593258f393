#include "onviftqv/device-proxy-internal.h"

#include <algorithm>

#include "onvif/device/device.h"
#include "onvif/device/init-request.h"
#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/start-request.h"

namespace onviftqv {

DeviceProxyInternal::~DeviceProxyInternal()
{
    if (m_device)
        m_device->Disconnect();
}

ConnectResultEnum DeviceProxyInternal::Connect(const zebbase::URL& url)
{
    auto device = ONVIF::CreateDevice(url);
    {
        const std::scoped_lock lock(m_mutex);
        if (m_disconnected) // overtaken before it began
            return crNotConnected;
        m_url = url;
        m_device = device;
    }
    const auto init = device->CreateInitRequest();
    init->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    init->Wait();

    ConnectResultEnum state = crNotConnected;
    if (init->GetStatus() == zebbase::Status::Succeeded)
        state = crConnected;
    else if (init->GetError() == make_error_condition(ONVIF::Error::OK))
        state = crConnectFailed;
    ZEBBASE_LOG(2, "Initialisation of " << url.WithoutCredentials().ToStringA() << " ended with "
                                        << static_cast<int>(state));

    std::shared_ptr<ONVIF::ConnectionStateRequest> stateRequest;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_disconnected)
            return crNotConnected;
        m_state = state;
        if (state == crConnected) {
            stateRequest = device->CreateConnectionStateRequest();
            m_connStateReq = stateRequest;
        }
    }
    if (stateRequest) {
        std::weak_ptr<DeviceProxyInternal> weak = weak_from_this();
        stateRequest->Start([weak, stateRequest](const std::shared_ptr<zebbase::IRequest>&) {
            if (const auto self = weak.lock())
                self->OnConnectionStateRequest(stateRequest);
        });
    }
    return state;
}

void DeviceProxyInternal::Disconnect()
{
    std::shared_ptr<ONVIF::ConnectionStateRequest> stateRequest;
    std::shared_ptr<ONVIF::Device> device;
    {
        // A state change in flight is told in full before the end, and none is told after it.
        const std::scoped_lock telling(m_telling);
        const std::scoped_lock lock(m_mutex);
        if (m_disconnected)
            return;
        m_disconnected = true;
        stateRequest = std::move(m_connStateReq);
        device = std::move(m_device);
        m_ended = device;
    }
    const auto keep = shared_from_this();
    if (stateRequest)
        stateRequest->Cancel();
    for (const auto& listener : Listeners())
        listener->OnDisconnected();
    if (device)
        device->Disconnect();
}

bool DeviceProxyInternal::HasEnded() const
{
    const std::scoped_lock lock(m_mutex);
    return m_disconnected && m_ended.expired();
}

ConnectResultEnum DeviceProxyInternal::GetState() const
{
    const std::scoped_lock lock(m_mutex);
    return m_state;
}

std::shared_ptr<ONVIF::Device> DeviceProxyInternal::GetDevice() const
{
    const std::scoped_lock lock(m_mutex);
    return m_device;
}

zebbase::URL DeviceProxyInternal::GetUrl() const
{
    const std::scoped_lock lock(m_mutex);
    return m_url;
}

void DeviceProxyInternal::Register(const std::shared_ptr<DeviceProxyEvents>& listener)
{
    if (!listener)
        return;
    const std::scoped_lock lock(m_mutex);
    m_listeners.push_back(listener);
}

void DeviceProxyInternal::Unregister(const DeviceProxyEvents* listener)
{
    const std::scoped_lock lock(m_mutex);
    std::erase_if(m_listeners, [&](const auto& entry) { return entry.get() == listener; });
}

std::vector<std::shared_ptr<DeviceProxyEvents>> DeviceProxyInternal::Listeners() const
{
    const std::scoped_lock lock(m_mutex);
    return m_listeners;
}

void DeviceProxyInternal::OnConnectionStateRequest(const std::shared_ptr<ONVIF::ConnectionStateRequest>& request)
{
    const std::scoped_lock telling(m_telling);
    ConnectResultEnum state;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_disconnected || request != m_connStateReq)
            return; // a late call of an ended connection
        while (request->Next())
            m_state = request->Get() ? crConnected : crConnectionLost;
        state = m_state;
    }
    for (const auto& listener : Listeners())
        listener->OnConnectionState(state);
}

} // namespace onviftqv
