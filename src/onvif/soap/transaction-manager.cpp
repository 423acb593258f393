#include "onvif/soap/transaction-manager.h"

#include <algorithm>
#include <mutex>

#include "onvif/http/http-connection.h"
#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/event-forward-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/start-request.h"

namespace ONVIF {

namespace {

std::atomic<std::uint32_t> g_managerCount{0};

} // namespace

TransactionManager::TransactionManager(const zebbase::URL& deviceUrl, TransportSettings settings)
    : m_id(static_cast<std::int32_t>(g_managerCount.fetch_add(1))),
      m_serviceAddrs(deviceUrl.WithoutCredentials()),
      m_user(deviceUrl.GetUser()),
      m_password(deviceUrl.GetPassword()),
      m_settings(std::move(settings))
{
    // Device and Event calls both start on the Device service's endpoint.
    const std::scoped_lock lock(m_mutex);
    const auto device = m_serviceAddrs.GetAddress(Service::Device);
    const HttpDigestAuth auth(m_user, m_password);
    m_idleConnections.push_back(MakeConnection(Service::Device, device, auth));
    m_idleConnections.push_back(MakeConnection(Service::Event, device, auth));
}

std::unique_ptr<HttpConnection> TransactionManager::MakeConnection(ServiceType kind, const zebbase::URL& address,
                                                                   const HttpDigestAuth& auth)
{
    m_kindsServed |= 1u << kind;
    const auto host = address.GetHost();
    const auto port = address.GetPort();
    std::shared_ptr<zebbase::ITCPConnection> tcp;
    // Host names are not resolved: a device and its services are reached by address.
    if (address.IsValid() && host.HasAddress() && port > 0 && port <= UINT16_MAX && m_settings.makeTcp)
        tcp = m_settings.makeTcp(zebbase::EndPoint(host.ToIP(), static_cast<std::uint16_t>(port)));
    return std::make_unique<HttpConnection>(std::move(tcp), auth, kind);
}

// A kind whose service has no address of its own goes on at the Device service's, where it started.
zebbase::URL TransactionManager::ConnectionAddress(ServiceType kind) const
{
    const auto& address = m_serviceAddrs.GetAddress(kind);
    return address.GetText().empty() ? m_serviceAddrs.GetAddress(Service::Device) : address;
}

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
    std::unique_ptr<HttpConnection> old;
    {
        const std::scoped_lock lock(m_mutex);
        m_serviceAddrs.SetComplete();
        if (!m_serviceAddrs.EndpointsDiffer())
            return;
        const HttpDigestAuth auth(m_user, m_password);
        for (ServiceType kind = Service::Imaging; kind < Service::Count; ++kind)
            if (!m_serviceAddrs.GetAddress(kind).GetText().empty())
                m_idleConnections.push_back(MakeConnection(kind, m_serviceAddrs.GetAddress(kind), auth));
        // The Event connection was made for the Device service's endpoint, which is not the Event service's now.
        if (m_serviceAddrs.GetAddress(Service::Event).GetText().empty())
            return;
        for (auto& connection : m_idleConnections) {
            if (connection->serviceType != Service::Event)
                continue;
            old = std::exchange(connection, MakeConnection(Service::Event, m_serviceAddrs.GetAddress(Service::Event),
                                                           connection->auth));
            break;
        }
    }
    if (old)
        old->Close();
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
    std::list<std::unique_ptr<HttpConnection>> idle;
    std::vector<std::shared_ptr<IAbortableCall>> calls;
    {
        const std::scoped_lock lock(m_mutex);
        m_enabled = false;
        for (const auto& weak : m_requests)
            if (auto call = weak.lock())
                calls.push_back(std::move(call));
        listeners.swap(m_connectionStateRequests);
        idle.swap(m_idleConnections);
    }
    for (const auto& call : calls)
        call->Abort(static_cast<std::uint32_t>(Error::Disconnected));
    for (const auto& listener : listeners)
        listener->Abort(static_cast<std::uint32_t>(Error::Disconnected));
    for (const auto& connection : idle)
        connection->Close();
}

void TransactionManager::AddRequest(const std::shared_ptr<IAbortableCall>& call)
{
    bool enabled;
    {
        const std::scoped_lock lock(m_mutex);
        std::erase_if(m_requests, [](const auto& weak) { return weak.expired(); });
        enabled = m_enabled;
        if (enabled)
            m_requests.push_back(call);
    }
    // Refused after the lock is released: the call's own lock comes first.
    if (!enabled)
        call->Abort(static_cast<std::uint32_t>(Error::Disconnected));
}

void TransactionManager::AddContinuousMove(const std::shared_ptr<IAbortableCall>& call)
{
    AddRequest(call);
    std::vector<std::shared_ptr<IAbortableCall>> overtaken;
    {
        const std::scoped_lock lock(m_mutex);
        std::erase_if(m_continuousMoves, [](const auto& weak) { return weak.expired(); });
        m_continuousMoves.push_back(call);
        for (std::size_t i = 1; i + 1 < m_continuousMoves.size(); ++i)
            if (auto move = m_continuousMoves[i].lock())
                overtaken.push_back(std::move(move));
    }
    for (const auto& move : overtaken) {
        ZEBBASE_LOG(0, "Aborting continuous move request since it has been overwritten");
        move->Abort(static_cast<std::uint32_t>(Error::Skipped));
    }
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
void TransactionManager::RegisterTransaction(const HTTPTransactionRequest* transaction)
{
    const std::scoped_lock lock(m_transactionsMutex);
    m_transactions.push_back(transaction);
}

void TransactionManager::UnregisterTransaction(const HTTPTransactionRequest* transaction)
{
    const std::scoped_lock lock(m_transactionsMutex);
    std::erase(m_transactions, transaction);
}

void TransactionManager::RegisterForRawEvents(const std::shared_ptr<IEventForwardRequest>& listener,
                                              std::uint32_t options)
{
    std::shared_ptr<RawEventSource> subscription;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_rawEventListeners.empty() && !m_eventReq && m_settings.makeEventRequest)
            subscription = m_eventReq = m_settings.makeEventRequest(shared_from_this(), options);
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
    std::shared_ptr<RawEventSource> subscription;
    {
        const std::scoped_lock lock(m_mutex);
        std::erase(m_rawEventListeners, listener);
        if (m_rawEventListeners.empty())
            subscription = std::exchange(m_eventReq, nullptr);
    }
    if (subscription)
        subscription->Cancel();
}

void TransactionManager::OnRawEvents(const std::shared_ptr<RawEventSource>& request)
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
