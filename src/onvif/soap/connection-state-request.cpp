#include "onvif/soap/connection-state-request.h"

#include <mutex>

#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"

namespace ONVIF {

ConnectionStateRequest::ConnectionStateRequest(const std::shared_ptr<TransactionManager>& tam) : m_tam(tam) {}

void ConnectionStateRequest::DoStart()
{
    const auto tam = m_tam.lock();
    std::uint32_t startError;
    {
        const std::scoped_lock lock(GetMutex());
        if (zebbase::IsFinal(GetStatus()))
            return;
        // A manager that is gone has nothing to report any more: its device is disconnected.
        startError = m_startError != 0 ? m_startError : tam ? 0 : static_cast<std::uint32_t>(Error::Disconnected);
        if (startError == 0) {
            tam->AddConnectionStateRequest(shared_from_this(), m_lastState);
            AddItem(m_lastState);
        }
    }
    if (startError != 0) {
        Fail(make_error_code(static_cast<int>(startError)));
        return;
    }
    Notify();
}

bool ConnectionStateRequest::DoCancel()
{
    if (const auto tam = m_tam.lock())
        tam->RemoveConnectionStateRequest(shared_from_this());
    return true;
}

void ConnectionStateRequest::Report()
{
    const auto tam = m_tam.lock();
    if (!tam)
        return;
    {
        const std::scoped_lock lock(GetMutex());
        const auto status = GetStatus();
        if (status != zebbase::Status::Running && status != zebbase::Status::Cancelling)
            return;
        const bool connected = tam->IsConnected();
        if (connected == m_lastState)
            return;
        m_lastState = connected;
        AddItem(connected);
    }
    Notify();
}

void ConnectionStateRequest::Abort(std::uint32_t onvifCode)
{
    {
        const std::scoped_lock lock(GetMutex());
        const auto status = GetStatus();
        if (status == zebbase::Status::Initialized) {
            m_startError = onvifCode;
            return;
        }
        if (status != zebbase::Status::Running && status != zebbase::Status::Cancelling)
            return;
    }
    Fail(make_error_code(static_cast<int>(onvifCode)));
}

} // namespace ONVIF
