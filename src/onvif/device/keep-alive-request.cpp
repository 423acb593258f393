#include "onvif/device/keep-alive-request.h"

#include "onvif/soap/device-calls.h"
#include "zebbase/req/delay-request.h"

namespace ONVIF {

KeepAliveRequest::KeepAliveRequest(const std::shared_ptr<TransactionManager>& tam, zebbase::Time interval)
    : MetaRequest(false), m_transactionManager(tam), m_interval(interval)
{}

void KeepAliveRequest::DoStart()
{
    StartWait();
}

// A wait that didn't end by itself means the keep-alive is being cancelled; no call follows it.
void KeepAliveRequest::StartWait()
{
    const auto wait = CreateSubRequest([this] { return zebbase::ReqDelay(m_interval); });
    StartSubRequest(wait, [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& finished) {
        if (finished->GetStatus() == zebbase::Status::Succeeded)
            SendGetWsdlUrl();
    });
}

void KeepAliveRequest::SendGetWsdlUrl()
{
    const auto call = CreateSubRequest([this] { return CreateRequest(m_transactionManager, _tds__GetWsdlUrl{}); });
    StartSubRequest(call, [this](const std::shared_ptr<CallOfRequest<_tds__GetWsdlUrl>>&) { StartWait(); });
}

} // namespace ONVIF
