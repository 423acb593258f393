// Switches one relay output: first to bistable mode with no delay and an open idle state, then, once the device took
// those settings, to the wanted logical state. Its result is true when both calls succeeded.
//
// Started on a host thread; the handlers run on pool threads under the request's recursive mutex. The request holds
// the device's transaction manager, so a device released meanwhile can't take it away.
#pragma once

#include <memory>
#include <string>

#include "zebbase/req/meta-request.h"

namespace ONVIF {

class TransactionManager;

class SetRelayRequest : public zebbase::MetaRequest<zebbase::Request<bool, SetRelayRequest>> {
public:
    // inactive asks for the logical state "inactive", else "active".
    SetRelayRequest(const std::shared_ptr<TransactionManager>& tam, std::string relayToken, bool inactive);

private:
    void DoStart() override;
    void SendState();

    const std::shared_ptr<TransactionManager> m_transactionManager;
    const std::string m_relayToken;
    const bool m_inactive;
};

} // namespace ONVIF
