// Keeps a device's connection state current: it waits, sends GetWsdlUrl to the Device service, and waits again, for
// as long as the device is connected, whatever each call's outcome. The transaction manager learns the state from
// the calls; no answer is read. It ends only when cancelled.
//
// Made and started by the device on a host thread; its handlers run on pool threads under its recursive mutex.
#pragma once

#include <memory>

#include "zebbase/req/meta-request.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class TransactionManager;

class KeepAliveRequest : public zebbase::MetaRequest<zebbase::Request<void, KeepAliveRequest>> {
public:
    KeepAliveRequest(const std::shared_ptr<TransactionManager>& tam, zebbase::Time interval);

private:
    void DoStart() override;
    void StartWait();
    void SendGetWsdlUrl();

    const std::shared_ptr<TransactionManager> m_transactionManager;
    const zebbase::Time m_interval;
};

} // namespace ONVIF
