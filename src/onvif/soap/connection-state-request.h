// Follows a device's connection state: its first item is the state when it starts, then one item per change, never two
// equal ones in a row. It ends when cancelled, or fails with ("ONVIF", Disconnected) when the device is disconnected.
// Its mutex guards the last reported state; it is taken before the manager's, never after it. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "zebbase/req/enum-request.h"

namespace ONVIF {

class TransactionManager;

class ConnectionStateRequest
    : public zebbase::EnumRequest<bool, ConnectionStateRequest, zebbase::IRequestWithEnumerator<bool>> {
public:
    explicit ConnectionStateRequest(const std::shared_ptr<TransactionManager>& tam);

    // Reports the manager's current state if it differs from the last one reported.
    void Report();
    // Ends the request as the device is disconnected: at its start if it has not started yet.
    void Abort(std::uint32_t onvifCode);

private:
    void DoStart() override;
    bool DoCancel() override;

    std::weak_ptr<TransactionManager> m_tam;
    bool m_lastState = false;
    std::uint32_t m_startError = 0;
};

} // namespace ONVIF
