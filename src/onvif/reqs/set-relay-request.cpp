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
        tt__RelayOutputSettings settings{tt__RelayMode::Bistable, "PT0S", tt__RelayIdleState::open};
        return CreateRequest(m_transactionManager, _tds__SetRelayOutputSettings{m_relayToken.c_str(), &settings});
    });
    StartSubRequest(call, [this](const std::shared_ptr<SettingsCall>& finished) {
        if (IsTerminating())
            return;
        if (finished->GetStatus() == zebbase::Status::Succeeded)
            SendState();
        else
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    });
}

void SetRelayRequest::SendState()
{
    const auto call = CreateSubRequest([this] {
        _tds__SetRelayOutputState request{m_relayToken.c_str(),
                                          m_inactive ? tt__RelayLogicalState::inactive : tt__RelayLogicalState::active};
        const __tds__SetRelayOutputState wrapper{&request};
        return MakeCall<_tds__SetRelayOutputStateResponse>(m_transactionManager, Service::DeviceIO,
                                                           Operation::tds__SetRelayOutputState, wrapper);
    });
    StartSubRequest(call, [this](const std::shared_ptr<StateCall>& finished) {
        if (IsTerminating())
            return;
        if (finished->GetStatus() == zebbase::Status::Succeeded) {
            m_result = true;
            SetSucceeded();
        } else {
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        }
    });
}

} // namespace ONVIF
