// The pull-point subscription of one device: subscribes once, then pulls for ever, each answer's raw text becoming
// one item. A fault read from a pull is forgiven and passed on as an item; any other failure ends the subscription.
// After a forgiven fault or an answer that holds no message, the next pull waits until a pause has passed since the
// last one began, so that a device that answers at once isn't pulled in a loop.
//
// Started by the transaction manager for its first raw-event listener; the handlers run on pool threads under the
// request's recursive mutex, which guards the fields below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "onvif/reqs/subscription-id.h"
#include "zebbase/net/url.h"
#include "zebbase/req/enum-request.h"
#include "zebbase/req/meta-request.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class TransactionManager;

class EventRequest : public zebbase::MetaRequest<zebbase::EnumRequest<std::string, EventRequest>> {
public:
    static constexpr std::uint32_t kInitialTerminationOption = 4;

    // Only the bit kInitialTerminationOption of options counts: it asks the device for a termination time.
    EventRequest(const std::shared_ptr<TransactionManager>& tam, std::uint32_t options,
                 zebbase::Time pause = zebbase::Time::FromSeconds(1));

private:
    void DoStart() override;
    void PullMessages();
    void PullAfterPause();

    const std::shared_ptr<TransactionManager> m_transactionManager;
    const std::uint32_t m_options;
    const zebbase::Time m_pause;
    zebbase::URL m_pullPoint;
    SubscriptionId m_subscriptionId;
    zebbase::Time m_pullStarted;
};

} // namespace ONVIF
