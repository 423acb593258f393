#include "onvif/reqs/event-request.h"

#include "onvif/binding/duration.h"
#include "onvif/binding/generated/operations/ns5-pull-messages.h"
#include "onvif/binding/generated/operations/ns6-create-pull-point-subscription.h"
#include "onvif/device/url-text.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

namespace {

constexpr const char* kPullTimeout = "PT15S";
constexpr int kMessageLimit = 8;

using SubscribeCall = SOAPTransactionRequestWrapper<_tev__CreatePullPointSubscriptionResponse>;
using PullCall = SOAPTransactionRequestWrapper<_tev__PullMessagesResponse, RawSOAPTransactionRequest>;

// A fault that the device sent, or an answer that couldn't be read; some devices answer an idle pull so.
bool IsForgiven(const std::error_code& error)
{
    return error.category() == GetSoapErrorCategory() && error != make_error_condition(Error::Skipped);
}

} // namespace

EventRequest::EventRequest(const std::shared_ptr<TransactionManager>& tam, std::uint32_t options, zebbase::Time pause)
    : MetaRequest(true), m_transactionManager(tam), m_options(options), m_pause(pause)
{}

void EventRequest::DoStart()
{
    const auto call = CreateSubRequest([this] {
        _tev__CreatePullPointSubscription request{};
        if (m_options & kInitialTerminationOption)
            request.InitialTerminationTime = "PT60S";
        const __ns6__CreatePullPointSubscription wrapper{&request};
        return MakeCall<_tev__CreatePullPointSubscriptionResponse>(
            m_transactionManager, Service::Event, Operation::ns6__CreatePullPointSubscription, wrapper);
    });
    StartSubRequest(call, [this](const std::shared_ptr<SubscribeCall>& finished) {
        if (finished->GetStatus() != zebbase::Status::Succeeded)
            return;
        const auto* response = finished->GetResult();
        const auto* reference = response ? response->SubscriptionReference : nullptr;
        if (!reference) {
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
            return;
        }
        // Without a usable address the pulls go to the event service.
        m_pullPoint = ParseTrimmed(reference->Address);
        m_subscriptionId = ExtractSubscriptionId(reference->ReferenceParameters);
        PullMessages();
    });
}

void EventRequest::PullMessages()
{
    m_pullStarted = zebbase::Time::Now();
    const auto call = CreateSubRequest([this] {
        _tev__PullMessages request{kPullTimeout, kMessageLimit, 0, nullptr};
        const __ns5__PullMessages wrapper{&request};
        CallOptions options;
        options.endpoint = m_pullPoint;
        options.subscriptionId = m_subscriptionId.id;
        options.subscriptionNamespace = m_subscriptionId.namespaceUri;
        options.timeout = DurationToTime(kPullTimeout);
        return MakeCall<_tev__PullMessagesResponse, RawSOAPTransactionRequest>(
            m_transactionManager, Service::Event, Operation::ns5__PullMessages, wrapper, options);
    });
    StartSubRequest(call, [this](const std::shared_ptr<PullCall>& finished) {
        const auto status = finished->GetStatus();
        const bool forgiven = status == zebbase::Status::Failed && IsForgiven(finished->GetError());
        if (forgiven)
            RestoreAdoptedOutcome();
        if (status == zebbase::Status::Succeeded || forgiven) {
            auto text = finished->Inner()->GetRawResponse();
            if (!text.empty())
                AddItem(std::move(text));
            const auto* response = status == zebbase::Status::Succeeded ? finished->GetResult() : nullptr;
            if (response && response->__sizeNotificationMessage > 0)
                PullMessages();
            else
                PullAfterPause();
        }
        Defer([this] { Notify(); });
    });
}

void EventRequest::PullAfterPause()
{
    const auto elapsed = zebbase::Time::Now() - m_pullStarted;
    if (!(elapsed < m_pause)) {
        PullMessages();
        return;
    }
    const auto wait = CreateSubRequest([this, rest = m_pause - elapsed] { return zebbase::ReqDelay(rest); }, false);
    StartSubRequest(wait, [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& finished) {
        if (finished->GetStatus() == zebbase::Status::Succeeded)
            PullMessages();
    });
}

} // namespace ONVIF
