#include "onvif/soap/transaction-manager.h"

#include <algorithm>
#include <mutex>

#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/event-forward-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/start-request.h"

namespace ONVIF {

namespace {

std::atomic<std::uint32_t> g_managerCount{0};

} // namespace

TransactionManager::TransactionManager(const zebbase::URL& deviceUrl, EventRequestFactory makeEventRequest)
    : m_id(static_cast<std::int32_t>(g_managerCount.fetch_add(1))),
      m_serviceAddrs(deviceUrl.WithoutCredentials()),
      m_user(deviceUrl.GetUser()),
      m_password(deviceUrl.GetPassword()),
      m_makeEventRequest(std::move(makeEventRequest))
{}

TransactionManager::~TransactionManager()
{
    Disconnect();
}

zebbase::URL TransactionManager::GetServiceAddress(ServiceType type) const
{
    const std::scoped_lock lock(m_mutex);
    return m_serviceAddrs.GetAddress(type);
}

void TransactionManager::SetServiceAddress(ServiceType type, const zebbase::URL& address)
{
    const std::scoped_lock lock(m_mutex);
    m_serviceAddrs.SetAddress(type, address);
}

void TransactionManager::CompleteServiceAddrs()
{
    const std::scoped_lock lock(m_mutex);
    m_serviceAddrs.SetComplete();
}

bool TransactionManager::EndpointsDiffer() const
{
    const std::scoped_lock lock(m_mutex);
    return m_serviceAddrs.EndpointsDiffer();
}

bool TransactionManager::NatDetected() const
{
    const std::scoped_lock lock(m_mutex);
    return m_serviceAddrs.NatDetected();
}

CredentialMode TransactionManager::GetCredentialMode() const
{
    return static_cast<CredentialMode>(m_credentialMode.load());
}

void TransactionManager::SetCredentialMode(CredentialMode mode)
{
    m_credentialMode.store(static_cast<std::uint32_t>(mode));
}

void TransactionManager::Disconnect()
{
    ZEBBASE_LOG(0, "TAM ID: " << std::to_string(m_id));
    std::vector<std::shared_ptr<ConnectionStateRequest>> listeners;
    {
        const std::scoped_lock lock(m_mutex);
        m_enabled = false;
        listeners.swap(m_connectionStateRequests);
    }
    for (const auto& listener : listeners)
        listener->Abort(static_cast<std::uint32_t>(Error::Disconnected));
}

bool TransactionManager::IsEnabled() const
{
    const std::scoped_lock lock(m_mutex);
    return m_enabled;
}

std::shared_ptr<ConnectionStateRequest> TransactionManager::CreateConnectionStateRequest()
{
    return std::make_shared<ConnectionStateRequest>(shared_from_this());
}

void TransactionManager::AddConnectionStateRequest(const std::shared_ptr<ConnectionStateRequest>& request, bool& state)
{
    const std::scoped_lock lock(m_mutex);
    m_connectionStateRequests.push_back(request);
    state = m_connected;
}

void TransactionManager::RemoveConnectionStateRequest(const std::shared_ptr<ConnectionStateRequest>& request)
{
    const std::scoped_lock lock(m_mutex);
    std::erase(m_connectionStateRequests, request);
}

bool TransactionManager::IsConnected() const
{
    const std::scoped_lock lock(m_mutex);
    return m_connected;
}

// Each listener reports the state as it is when it holds its own lock, so that of two racing changes the later one is
// what every listener ends on.
void TransactionManager::SetConnected(bool connected)
{
    std::vector<std::shared_ptr<ConnectionStateRequest>> listeners;
    bool old;
    {
        const std::scoped_lock lock(m_mutex);
        listeners = m_connectionStateRequests;
        old = std::exchange(m_connected, connected);
    }
    if (old == connected)
        return;
    for (const auto& listener : listeners)
        listener->Report();
}

// The subscription is started after the lock is released, since its start takes locks of its own; a listener that
// left meanwhile has already taken it out, so it is cancelled once started.
void TransactionManager::RegisterForRawEvents(const std::shared_ptr<IEventForwardRequest>& listener,
                                              std::uint32_t options)
{
    std::shared_ptr<EventRequest> subscription;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_rawEventListeners.empty() && !m_eventReq && m_makeEventRequest)
            subscription = m_eventReq = m_makeEventRequest(shared_from_this(), options);
        m_rawEventListeners.push_back(listener);
    }
    if (!subscription)
        return;
    zebbase::StartRequest(subscription, shared_from_this(), &TransactionManager::OnRawEvents);
    bool abandoned;
    {
        const std::scoped_lock lock(m_mutex);
        abandoned = m_eventReq != subscription;
    }
    if (abandoned)
        subscription->Cancel();
}

void TransactionManager::UnregisterForRawEvents(const std::shared_ptr<IEventForwardRequest>& listener)
{
    std::shared_ptr<EventRequest> subscription;
    {
        const std::scoped_lock lock(m_mutex);
        std::erase(m_rawEventListeners, listener);
        if (m_rawEventListeners.empty())
            subscription = std::exchange(m_eventReq, nullptr);
    }
    if (subscription)
        subscription->Cancel();
}

void TransactionManager::OnRawEvents(const std::shared_ptr<EventRequest>& request)
{
    std::vector<std::shared_ptr<IEventForwardRequest>> listeners;
    {
        const std::scoped_lock lock(m_mutex);
        listeners = m_rawEventListeners;
    }
    while (request->Next())
        for (const auto& listener : listeners)
            listener->OnRawEvent(request->Get());
}

} // namespace ONVIF
