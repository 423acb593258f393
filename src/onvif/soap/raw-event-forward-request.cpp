#include "onvif/soap/raw-event-forward-request.h"

#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"

namespace ONVIF {

RawEventForwardRequest::RawEventForwardRequest(const std::shared_ptr<TransactionManager>& tam, std::uint32_t options)
    : m_tam(tam), m_options(options)
{}

std::shared_ptr<IEventForwardRequest> RawEventForwardRequest::Listener()
{
    return shared_from_this();
}

void RawEventForwardRequest::DoStart()
{
    const auto tam = m_tam.lock();
    if (!tam) {
        Fail(make_error_code(Error::Disconnected));
        return;
    }
    tam->RegisterForRawEvents(Listener(), m_options);
}

bool RawEventForwardRequest::DoCancel()
{
    if (const auto tam = m_tam.lock())
        tam->UnregisterForRawEvents(Listener());
    return true;
}

void RawEventForwardRequest::OnRawEvent(const std::string& text)
{
    AddItem(text);
    Notify();
}

} // namespace ONVIF
