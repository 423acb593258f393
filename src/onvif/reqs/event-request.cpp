#include "onvif/reqs/event-request.h"

#include "onvif/device/url-text.h"
#include "onvif/soap/device-calls.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

namespace {

constexpr const char* kPullTimeout = "PT15S";
constexpr int kMessageLimit = 8;

using SubscribeCall = CallOfRequest<_tev__CreatePullPointSubscription>;
using PullCall = CallOfRequest<_tev__PullMessages>;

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
        return CreateRequest(m_transactionManager, request);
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
        // The device may hold the pull for its time-out, which the call's response timer adds.
        return CreateRequest(m_transactionManager, _tev__PullMessages{kPullTimeout, kMessageLimit, 0, nullptr},
                             m_pullPoint, m_subscriptionId.id, m_subscriptionId.namespaceUri);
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
        } else if (status == zebbase::Status::Failed) {
            // Only a new subscription, made when the host connects again, brings events after this.
            const auto error = finished->GetError();
            ZEBBASE_LOG(2, "Event subscription ended by " << error.category().name() << " error " << error.value()
                                                          << " (" << error.message() << ")");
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
    const auto wait = CreateSubRequest([rest = m_pause - elapsed] { return zebbase::ReqDelay(rest); }, false);
    StartSubRequest(wait, [this](const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& finished) {
        if (finished->GetStatus() == zebbase::Status::Succeeded)
            PullMessages();
    });
}

} // namespace ONVIF
