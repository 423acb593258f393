// A device's service addresses: the device URL it was reached at and one URL per service, with the two findings of
// SetComplete: the services differ in host or port, or they all sit behind one translated endpoint (NAT or port
// forwarding) and were moved to the device URL's. A value inside the transaction manager, whose mutex guards it.
#pragma once

#include <array>

#include "onvif/soap/service-type.h"
#include "zebbase/net/url.h"

namespace ONVIF {

class ServiceAddrs {
public:
    // deviceUrl without credentials; it is also the Device address.
    explicit ServiceAddrs(const zebbase::URL& deviceUrl);

    const zebbase::URL& GetAddress(ServiceType type) const { return m_addresses.at(type); }
    void SetAddress(ServiceType type, zebbase::URL address) { m_addresses.at(type) = std::move(address); }

    // Once the reported addresses are stored: EndpointsDiffer() when they don't share one host and port, else every
    // address takes the device URL's host and port, and NatDetected() when that changed any.
    void SetComplete();

    bool NatDetected() const { return m_natDetected; }
    bool EndpointsDiffer() const { return m_endpointsDiffer; }

private:
    void CheckEndpoints();
    void MoveToDeviceEndpoint(zebbase::URL& address);

    zebbase::URL m_deviceUrl;
    std::array<zebbase::URL, Service::Count> m_addresses;
    bool m_natDetected = false;
    bool m_endpointsDiffer = false;
};

} // namespace ONVIF
