#include "onvif/http/http-transaction-request-request.h"

#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"

namespace ONVIF {

HTTPTransactionRequestRequest::HTTPTransactionRequestRequest(const std::shared_ptr<TransactionManager>& tam,
                                                             ServiceType type)
    : m_serviceType(type), m_tam(tam)
{}

void HTTPTransactionRequestRequest::Complete(const std::shared_ptr<HTTPTransactionRequest>& transaction)
{
    m_result = transaction;
    Succeed();
}

void HTTPTransactionRequestRequest::DoStart()
{
    const auto tam = m_tam.lock();
    if (!tam) {
        Fail(make_error_code(Error::Disconnected));
        return;
    }
    tam->AcquireTransaction(shared_from_this());
}

// True when it was still queued; false when the manager is handing it a transaction right now, which then stands.
bool HTTPTransactionRequestRequest::DoCancel()
{
    const auto tam = m_tam.lock();
    return !tam || tam->CancelWaiting(shared_from_this());
}

} // namespace ONVIF
