// One ONVIF operation sent to a device: its envelopes are written once, before the start; started, it waits in the
// transaction manager for the connection of its service, posts the envelope, and reads the answer into the
// operation's response record. A device that refuses the plain envelope with an authentication fault gets the one
// with the WS-Security token, once, and from then on the whole device is addressed that way.
//
// Built and initialised on the caller's thread; the handlers run on pool threads under the request's mutex, which is
// taken before the manager's. The response lives in the request's own context as long as the request does.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "onvif/binding/soap-context.h"
#include "onvif/soap/abortable-call.h"
#include "onvif/soap/service-type.h"
#include "onvif/soap/soap-envelopes.h"
#include "zebbase/net/url.h"
#include "zebbase/req/meta-request.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class HTTPTransactionRequest;
class HTTPTransactionRequestRequest;
class TransactionManager;

class SOAPTransactionRequest : public zebbase::MetaRequest<zebbase::Request<void*, SOAPTransactionRequest>>,
                               public IAbortableCall {
public:
    // An invalid URL addresses the manager's service of that type; a valid one is an endpoint of its own (a pull
    // point), reached over the Event connection.
    SOAPTransactionRequest(const std::shared_ptr<TransactionManager>& tam, const zebbase::URL& url, ServiceType type);

    // Writes the envelopes of the operation's wrapper; once, before the start. subscriptionNamespace is the URI in
    // which the device returned the subscription id.
    bool Init(const void* wrapper, std::uint32_t operation, const std::string& subscriptionId,
              const std::string& subscriptionNamespace = {});
    void SetTimeout(const zebbase::Time& timeout) { m_timeout = timeout; }

    void Abort(std::uint32_t onvifCode) override;

    ServiceType GetServiceType() const { return m_serviceType; }

protected:
    // Called with the body of every successful exchange, before it is read.
    virtual void SetRawResponse(const std::string& body) { (void)body; }

private:
    void DoStart() override;
    void OnTransactionAcquired(const std::shared_ptr<HTTPTransactionRequestRequest>& acquire);
    void OnTransactionDone(const std::shared_ptr<HTTPTransactionRequest>& transaction);
    void OnWaitTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer);
    void DropWaitTimer();

    std::shared_ptr<TransactionManager> m_tam;
    zebbase::URL m_url;
    ServiceType m_serviceType;
    zebbase::Time m_timeout;
    std::uint32_t m_startError = 0;
    bool m_built = false;
    CallEnvelopes m_envelopes;
    bool m_sendingWsse = false;
    std::uint32_t m_operation = 0;
    SoapContext m_context;
    std::shared_ptr<HTTPTransactionRequestRequest> m_acquire;
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> m_waitTimer;
};

// A call that also keeps the answer's text as received, for event payloads read as raw XML.
class RawSOAPTransactionRequest : public SOAPTransactionRequest {
public:
    using SOAPTransactionRequest::SOAPTransactionRequest;
    std::string GetRawResponse() const;

private:
    void SetRawResponse(const std::string& body) override;
    mutable zebbase::Mutex m_rawMutex;
    std::string m_rawResponse;
};

} // namespace ONVIF
