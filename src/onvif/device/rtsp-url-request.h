// Asks a connected device for the stream URI of one of its profiles, for the transport the caller wants, and hands
// back the URL to open with whether the device sits behind NAT. Behind NAT it asks for TCP and moves the URI to the
// endpoint that reached the device; for TCP it asks for the HTTP transport and opens its URI as RTSP.
//
// Started on the streaming client's thread; the handler runs on a pool thread under the request's recursive mutex.
// The request keeps its device alive.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "onvif/device/device.h"
#include "zebbase/req/meta-request.h"

namespace ONVIF {

class RTSPUrlRequest
    : public zebbase::MetaRequest<zebbase::Request<std::pair<zebbase::URL, bool>, RTSPUrlRequest, RtspUrlRequest>> {
public:
    RTSPUrlRequest(const std::shared_ptr<Device>& device, std::string profileToken, TransportType transport);

private:
    void DoStart() override;

    const std::string m_profileToken;
    TransportType m_transport;
    const std::shared_ptr<Device> m_device;
};

} // namespace ONVIF
