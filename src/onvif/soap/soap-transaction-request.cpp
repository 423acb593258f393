#include "onvif/soap/soap-transaction-request.h"

#include <stdexcept>

#include "onvif/http/http-transaction-request-request.h"
#include "onvif/http/http-transaction-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/req/error-category.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

std::error_code RequestFailed()
{
    return zebbase::MakeError(zebbase::ErrorCode::RequestFailed);
}

} // namespace

SOAPTransactionRequest::SOAPTransactionRequest(const std::shared_ptr<TransactionManager>& tam, const zebbase::URL& url,
                                               ServiceType type)
    : MetaRequest(true), m_tam(tam), m_url(url), m_serviceType(type)
{
    if (url.IsValid()) {
        m_serviceType = Service::Event;
        return;
    }
    m_url = tam->GetServiceAddress(type);
    if (!tam->EndpointsDiffer())
        m_serviceType = type == Service::Event ? Service::Event : Service::Device;
}

bool SOAPTransactionRequest::Init(const void* wrapper, std::uint32_t operation, const std::string& subscriptionId,
                                  const std::string& subscriptionNamespace)
{
    m_operation = operation;
    CallAddress address;
    try {
        address.to = zebbase::WideToUtf8(m_url.GetText());
    } catch (const std::range_error&) {
        address.to.clear();
    }
    address.subscriptionId = subscriptionId;
    address.subscriptionNamespace = subscriptionNamespace;
    const auto mode = m_tam->GetCredentialMode();
    m_built = BuildEnvelopes(mode, m_tam->GetUser(), m_tam->GetPassword(), address, operation, wrapper, m_envelopes) ==
              SOAP_OK;
    m_sendingWsse = m_envelopes.plain.empty();
    return true;
}

void SOAPTransactionRequest::Abort(std::uint32_t onvifCode)
{
    ExecuteLocked([&] {
        const auto status = GetStatus();
        if (status == zebbase::Status::Initialized)
            m_startError = onvifCode;
        else if (status == zebbase::Status::Running || status == zebbase::Status::Cancelling)
            SetFailed(make_error_code(static_cast<int>(onvifCode)));
    });
}

void SOAPTransactionRequest::DoStart()
{
    if (m_startError != 0) {
        SetFailed(make_error_code(static_cast<int>(m_startError)));
        return;
    }
    // Without an address to reach, or an envelope to send, there is nothing to wait for.
    if (!m_built || !m_url.IsValid()) {
        SetFailed(RequestFailed());
        return;
    }
    m_acquire = CreateSubRequest([&] { return std::make_shared<HTTPTransactionRequestRequest>(m_tam, m_serviceType); });
    StartSubRequest(m_acquire, &SOAPTransactionRequest::OnTransactionAcquired);
    if (!m_waitTimer) {
        m_waitTimer = CreateSubRequest([&] { return zebbase::ReqDelay(m_tam->GetSettings().longestRun); }, false);
        StartSubRequest(m_waitTimer, &SOAPTransactionRequest::OnWaitTimeout);
    }
}

void SOAPTransactionRequest::OnWaitTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer)
{
    if (timer != m_waitTimer || timer->GetStatus() != zebbase::Status::Succeeded || IsTerminating())
        return;
    m_waitTimer = nullptr;
    SetFailed(std::make_error_code(std::errc::timed_out));
}

void SOAPTransactionRequest::DropWaitTimer()
{
    if (auto timer = std::exchange(m_waitTimer, nullptr); timer && timer->GetStatus() != zebbase::Status::Initialized)
        timer->Cancel();
}

void SOAPTransactionRequest::OnTransactionAcquired(const std::shared_ptr<HTTPTransactionRequestRequest>& acquire)
{
    if (acquire != m_acquire)
        return;
    DropWaitTimer();
    if (acquire->GetStatus() != zebbase::Status::Succeeded) {
        if (!IsTerminating() && GetStatus() != zebbase::Status::Cancelling)
            SetFailed(RequestFailed());
        return;
    }
    auto transaction = std::exchange(acquire->GetResult(), nullptr);
    m_acquire = nullptr;
    if (!m_sendingWsse && m_tam->GetCredentialMode() == CredentialMode::WsSecurity && !m_envelopes.wsse.empty())
        m_sendingWsse = true;
    const std::string& envelope = m_sendingWsse ? m_envelopes.wsse : m_envelopes.plain;
    transaction->SetRequest(envelope.data(), envelope.size(), m_url.GetPath(), m_timeout);
    StartSubRequest(CreateSubRequest([&] { return transaction; }), &SOAPTransactionRequest::OnTransactionDone);
}

void SOAPTransactionRequest::OnTransactionDone(const std::shared_ptr<HTTPTransactionRequest>& transaction)
{
    const auto status = transaction->GetStatus();
    if (status == zebbase::Status::Cancelled) {
        // Ended without an answer though nobody cancelled this call.
        if (GetStatus() != zebbase::Status::Cancelling)
            SetFailed(RequestFailed());
        return;
    }
    if (status != zebbase::Status::Succeeded && status != zebbase::Status::Failed)
        return;
    const std::string& body = transaction->GetResult();
    const std::error_code error = status == zebbase::Status::Failed ? transaction->GetError() : std::error_code();
    if (!error)
        SetRawResponse(body);
    const bool canSwitch = !m_sendingWsse && !m_envelopes.wsse.empty();
    const Reply reply = JudgeReply(m_context, m_operation, error, body, m_tam->GetOptionWord(), canSwitch);
    switch (reply.verdict) {
    case Verdict::NotMine:
        return;
    case Verdict::Response:
        m_result = reply.response;
        SetSucceeded();
        return;
    case Verdict::SwitchToWsSecurity:
        RestoreAdoptedOutcome();
        m_sendingWsse = true;
        m_tam->SetCredentialMode(CredentialMode::WsSecurity);
        DoStart();
        return;
    case Verdict::Failed:
        RestoreAdoptedOutcome();
        SetFailed(reply.error);
        return;
    }
}

std::string RawSOAPTransactionRequest::GetRawResponse() const
{
    const std::scoped_lock lock(m_rawMutex);
    return m_rawResponse;
}

void RawSOAPTransactionRequest::SetRawResponse(const std::string& body)
{
    const std::scoped_lock lock(m_rawMutex);
    m_rawResponse = body;
}

} // namespace ONVIF
