// The transaction manager's connection pool: lending idle connections to waiting calls and taking them back.

#include <algorithm>
#include <mutex>

#include "onvif/http/http-connection.h"
#include "onvif/http/http-transaction-request-request.h"
#include "onvif/http/http-transaction-request.h"
#include "onvif/soap/transaction-manager.h"
#include "zebbase/log/assert.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

void TransactionManager::AcquireTransaction(const std::shared_ptr<HTTPTransactionRequestRequest>& request)
{
    const ServiceType kind = request->GetServiceType();
    std::shared_ptr<HTTPTransactionRequest> transaction;
    bool served = true;
    {
        const std::scoped_lock lock(m_mutex);
        const auto idle = std::find_if(m_idleConnections.begin(), m_idleConnections.end(),
                                       [kind](const auto& connection) { return connection->serviceType == kind; });
        if (idle != m_idleConnections.end()) {
            transaction = std::make_shared<HTTPTransactionRequest>(shared_from_this(), std::move(*idle));
            m_idleConnections.erase(idle);
        } else if (kind < Service::Count && (m_kindsServed & (1u << kind))) {
            m_waiting.push_back(request);
        } else {
            served = false;
        }
    }
    if (!served)
        request->Refuse(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    else if (transaction)
        request->Complete(transaction);
}

bool TransactionManager::CancelWaiting(const std::shared_ptr<HTTPTransactionRequestRequest>& request)
{
    const std::scoped_lock lock(m_mutex);
    const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), request);
    if (waiting == m_waiting.end())
        return false;
    m_waiting.erase(waiting);
    return true;
}

void TransactionManager::ReleaseConnection(std::unique_ptr<HttpConnection>& connection, ConnectionOutcome outcome)
{
    if (outcome != ConnectionOutcome::Unknown)
        SetConnected(outcome == ConnectionOutcome::Connected);
    std::unique_ptr<HttpConnection> old;
    std::shared_ptr<HTTPTransactionRequestRequest> next;
    std::unique_ptr<HttpConnection> lent;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_enabled) {
            old = RefreshConnectionInternal(connection);
            const ServiceType kind = connection->serviceType;
            const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [kind](const auto& request) {
                return request->GetServiceType() == kind;
            });
            if (waiting != m_waiting.end()) {
                next = *waiting;
                m_waiting.erase(waiting);
                lent = std::move(connection);
            } else {
                m_idleConnections.push_back(std::move(connection));
            }
        } else {
            old = std::move(connection);
        }
    }
    if (old)
        old->Close();
    if (next)
        next->Complete(std::make_shared<HTTPTransactionRequest>(shared_from_this(), std::move(lent)));
}

void TransactionManager::RefreshConnection(std::unique_ptr<HttpConnection>& connection)
{
    std::unique_ptr<HttpConnection> old;
    {
        const std::scoped_lock lock(m_mutex);
        if (m_enabled)
            old = RefreshConnectionInternal(connection);
        else
            old = std::move(connection);
    }
    if (old)
        old->Close();
}

std::unique_ptr<HttpConnection>
TransactionManager::RefreshConnectionInternal(std::unique_ptr<HttpConnection>& connection)
{
    ZEBBASE_ASSERT(m_mutex.HasLock());
    ZEBBASE_ASSERT(m_enabled);
    if (connection->keepAlive && connection->state == HttpConnection::Usable)
        return nullptr;
    const ServiceType kind = connection->serviceType;
    const HttpDigestAuth auth = connection->auth;
    auto old = std::move(connection);
    connection = MakeConnection(kind, ConnectionAddress(kind), auth);
    return old;
}

} // namespace ONVIF
