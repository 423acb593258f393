// A listener for the raw event messages of a device: the transaction manager hands it the text of every pull that
// returned a body. Called on the pool thread that completed the pull, with no lock of the manager held.
#pragma once

#include <string>

namespace ONVIF {

class IEventForwardRequest {
public:
    virtual ~IEventForwardRequest() = default;
    virtual void OnEvent() {}
    virtual void OnRawEvent(const std::string& text) { (void)text; }
};

} // namespace ONVIF
