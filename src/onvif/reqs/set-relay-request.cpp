/*
 * Chains two device calls, the second started from the handler of the first, so the relay's state
 * is never requested before its settings were accepted. Both handlers leave a request that is
 * being ended alone. Otherwise they turn any end but success into RequestFailed.
 */
#include "onvif/reqs/set-relay-request.h"

#include "onvif/soap/device-calls.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

namespace {

using SettingsCall = CallOfRequest<_tds__SetRelayOutputSettings>;
using StateCall = CallOfRequest<_tds__SetRelayOutputState>;

} // namespace

SetRelayRequest::SetRelayRequest(const std::shared_ptr<TransactionManager>& tam, std::string relayToken, bool inactive)
    : MetaRequest(true), m_transactionManager(tam), m_relayToken(std::move(relayToken)), m_inactive(inactive)
{}

void SetRelayRequest::DoStart()
{
    const auto call = CreateSubRequest([this] {
        // CreateRequest gets a pointer to this local, so it must be done reading settings by the
        // time it returns. "PT0S" is an ISO 8601 duration of zero.
        tt__RelayOutputSettings settings{tt__RelayMode::Bistable, "PT0S", tt__RelayIdleState::open};
        return CreateRequest(m_transactionManager, _tds__SetRelayOutputSettings{m_relayToken.c_str(), &settings});
    });
    StartSubRequest(call, [this](const std::shared_ptr<SettingsCall>& finished) {
        // Tested before the status, so that a request being ended neither sends the second call
        // nor gets a new outcome.
        if (IsTerminating())
            return;
        // A cancelled call also takes the failing branch, so the request doesn't stay open waiting
        // for a second call.
        if (finished->GetStatus() == zebbase::Status::Succeeded)
            SendState();
        else
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    });
}

void SetRelayRequest::SendState()
{
    const auto call = CreateSubRequest([this] {
        const auto state = m_inactive ? tt__RelayLogicalState::inactive : tt__RelayLogicalState::active;
        return CreateRequest(m_transactionManager, _tds__SetRelayOutputState{m_relayToken.c_str(), state});
    });
    StartSubRequest(call, [this](const std::shared_ptr<StateCall>& finished) {
        if (IsTerminating())
            return;
        if (finished->GetStatus() == zebbase::Status::Succeeded) {
            // Stored before SetSucceeded, so the result is in place once the request counts as
            // succeeded.
            m_result = true;
            SetSucceeded();
        } else {
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        }
    });
}

} // namespace ONVIF
