// Hands the raw event messages of a device to its owner as items: it registers with the transaction manager when it
// starts and unregisters when it is cancelled. The manager calls OnRawEvent from a pool thread; the item queue is
// guarded by the request's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "onvif/soap/event-forward-request.h"
#include "zebbase/req/enum-request.h"

namespace ONVIF {

class TransactionManager;

class RawEventForwardRequest
    : public zebbase::EnumRequest<std::string, RawEventForwardRequest, zebbase::IRequestWithEnumerator<std::string>>,
      public IEventForwardRequest {
public:
    // options are handed to the event subscription when this is the first listener.
    RawEventForwardRequest(const std::shared_ptr<TransactionManager>& tam, std::uint32_t options);

    void OnRawEvent(const std::string& text) override;

private:
    void DoStart() override;
    bool DoCancel() override;
    std::shared_ptr<IEventForwardRequest> Listener();

    std::weak_ptr<TransactionManager> m_tam;
    std::uint32_t m_options;
};

} // namespace ONVIF
