// The WS-Discovery (April 2005) messages of the discovery client: the Probe it multicasts, and the ProbeMatches,
// Hello and Bye it reads. Each datagram is read from memory through one gSOAP context, which is reset after it.
//
// One thread at a time uses a codec: the discovery request calls it under its mutex.
#pragma once

#include "onvif/binding/soap-context.h"
#include "onvif/discovery/device-properties.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ONVIF {

struct HelloBye {
    bool valid = false;
    bool isHello = false;
    DeviceProperties record; // of a Bye only the uuid and the endpoint address
};

class DiscoveryMessages {
public:
    DiscoveryMessages();

    // "uuid:" and a new random UUID.
    static std::string MakeMessageId();

    // The Probe envelope with empty Types, which every target answers; null when it could not be written. Each send
    // holds the text until it has left.
    std::shared_ptr<const std::string> EncodeProbe(const std::string& messageId);

    // The matches that answer the message id and carry an address; empty for anything else.
    std::vector<DeviceProperties> DecodeProbeMatches(std::string_view datagram, std::string_view messageId);

    // A Hello with types, scopes and an address, or a Bye with an endpoint address; invalid for anything else.
    HelloBye DecodeHelloBye(std::string_view datagram);

private:
    SoapContext m_context;
};

} // namespace ONVIF
