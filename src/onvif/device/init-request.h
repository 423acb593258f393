// Turns a new device into a usable one: reads its capabilities and service addresses, completes the addresses (NAT
// and forwarded ports), and reads its identity, sources, profiles, relays and event properties into the device's
// model and description. It fails with the first failure of the capabilities, the identity, the video sources or
// the profiles; the other three calls may fail.
//
// Started on the connecting host thread, which waits for it; the handlers run on pool threads, one at a time, under
// the request's recursive mutex, and write the device's records, which no one else reads until it has ended.
#pragma once

#include <memory>

#include "zebbase/req/meta-request.h"

namespace ONVIF {

class Device;
class TransactionManager;
struct DeviceDescription;
struct DeviceInfo;

class InitRequest : public zebbase::MetaRequest<zebbase::Request<void, InitRequest>> {
public:
    InitRequest(const std::shared_ptr<TransactionManager>& tam, const std::shared_ptr<Device>& device);

private:
    void DoStart() override;
    void OnTerminate() override;

    // Makes, registers and starts the call of one request; handle gets the call unless it ended cancelled.
    template <class Body, class Handle>
    void Queue(const Body& body, bool required, Handle handle);

    void OnCapabilities(const struct _tds__GetCapabilitiesResponse& response);
    void QueueFollowUps(bool hasEvents);

    const std::shared_ptr<TransactionManager> m_transactionManager;
    const std::shared_ptr<Device> m_device;
    DeviceInfo* const m_info;
    DeviceDescription* const m_description;
};

} // namespace ONVIF
