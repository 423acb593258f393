// What the transaction manager can do to a call it registered: end it, as the device is disconnected or a move is
// overtaken. Any thread, with no lock of the manager held.
#pragma once

#include <cstdint>

namespace ONVIF {

class IAbortableCall {
public:
    virtual ~IAbortableCall() = default;
    // An unstarted call fails at its start, a running one at once, with this "ONVIF" code; an ended one stays.
    virtual void Abort(std::uint32_t onvifCode) = 0;
};

} // namespace ONVIF
