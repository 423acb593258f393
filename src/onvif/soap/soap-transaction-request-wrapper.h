// The typed face of one device call: its result is the operation's response record, valid while the caller holds the
// wrapper, which keeps its call alive. The caller's callback runs on the pool thread that ends the call and is
// released once the call is final.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "onvif/soap/soap-transaction-request.h"
#include "onvif/soap/transaction-manager.h"

namespace ONVIF {

template <class Response, class Base = SOAPTransactionRequest>
class SOAPTransactionRequestWrapper
    : public zebbase::IRequestWithReturnValue<Response*>,
      public std::enable_shared_from_this<SOAPTransactionRequestWrapper<Response, Base>> {
public:
    SOAPTransactionRequestWrapper(const std::shared_ptr<TransactionManager>& tam, const zebbase::URL& url,
                                  ServiceType type)
        : m_request(std::make_shared<Base>(tam, url, type))
    {}

    void Start(const zebbase::RequestCallback& callback) override
    {
        m_callback = callback;
        this->m_status.store(zebbase::Status::Running);
        m_request->Start([self = this->shared_from_this()](const std::shared_ptr<zebbase::IRequest>&) {
            self->ForwardCompletion();
        });
    }
    void Wait() override { m_request->Wait(); }
    void Cancel() override { m_request->Cancel(); }
    Response*& GetResult() override { return m_response; }

    const std::shared_ptr<Base>& Inner() const { return m_request; }

private:
    void ForwardCompletion()
    {
        const auto status = m_request->GetStatus();
        if (status == zebbase::Status::Succeeded)
            m_response = static_cast<Response*>(m_request->GetResult());
        if (status == zebbase::Status::Failed)
            this->m_error = m_request->GetError();
        this->m_status.store(status);
        const auto self = this->shared_from_this();
        if (m_callback)
            m_callback(self);
        if (zebbase::IsFinal(status))
            m_callback = nullptr;
    }

    std::shared_ptr<Base> m_request;
    zebbase::RequestCallback m_callback;
    Response* m_response = nullptr;
};

struct CallOptions {
    zebbase::URL endpoint; // empty: the manager's address for the kind
    std::string subscriptionId;
    std::string subscriptionNamespace;
    zebbase::Time timeout; // added to the response timer; undefined adds nothing
    bool continuousMove = false;
};

// Makes the call of one operation, initialised and registered with the manager, unstarted.
template <class Response, class Base = SOAPTransactionRequest, class OperationWrapper>
std::shared_ptr<SOAPTransactionRequestWrapper<Response, Base>>
MakeCall(const std::shared_ptr<TransactionManager>& tam, ServiceType kind, std::uint32_t operation,
         const OperationWrapper& wrapper, const CallOptions& options = {})
{
    auto call = std::make_shared<SOAPTransactionRequestWrapper<Response, Base>>(tam, options.endpoint, kind);
    call->Inner()->SetTimeout(options.timeout);
    call->Inner()->Init(&wrapper, operation, options.subscriptionId, options.subscriptionNamespace);
    if (options.continuousMove)
        tam->AddContinuousMove(call->Inner());
    else
        tam->AddRequest(call->Inner());
    return call;
}

} // namespace ONVIF
