// How a device call waits for the connection of its service: the manager completes it with a new transaction on that
// connection as soon as the connection is idle, in the order in which the calls asked. Any thread; the manager's
// mutex guards its place in the queue.
#pragma once

#include <memory>

#include "onvif/soap/service-type.h"
#include "zebbase/req/request.h"

namespace ONVIF {

class HTTPTransactionRequest;
class TransactionManager;

class HTTPTransactionRequestRequest
    : public zebbase::Request<std::shared_ptr<HTTPTransactionRequest>, HTTPTransactionRequestRequest> {
public:
    HTTPTransactionRequestRequest(const std::shared_ptr<TransactionManager>& tam, ServiceType type);

    ServiceType GetServiceType() const { return m_serviceType; }

    // By the manager: the transaction that owns the lent connection. A request that has ended already drops it.
    void Complete(const std::shared_ptr<HTTPTransactionRequest>& transaction);
    // By the manager: no connection can ever serve this kind.
    void Refuse(const std::error_code& error) { Fail(error); }

private:
    void DoStart() override;
    bool DoCancel() override;

    const ServiceType m_serviceType;
    std::weak_ptr<TransactionManager> m_tam;
};

} // namespace ONVIF
