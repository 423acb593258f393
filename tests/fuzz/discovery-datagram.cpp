// Reads a byte string as a datagram on the discovery ports, then checks that the same codec still reads a good one
// and writes the same Probe.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "onvif/discovery/discovery-messages.h"

namespace {

constexpr const char* Id = "uuid:00000000-0000-4000-8000-000000000001";
constexpr const char* Good =
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header><a:RelatesTo>"
    "uuid:00000000-0000-4000-8000-000000000001</a:RelatesTo></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>"
    "<a:EndpointReference><a:Address>urn:uuid:00000000-0000-4000-8000-000000000002</a:Address></a:EndpointReference>"
    "<d:Types>t</d:Types><d:Scopes>onvif://www.onvif.org/name/A</d:Scopes><d:XAddrs>http://10.0.0.1/d</d:XAddrs>"
    "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ONVIF::DiscoveryMessages messages;
    static const std::string probe = *messages.EncodeProbe(Id);
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    messages.DecodeProbeMatches(datagram, Id);
    messages.DecodeHelloBye(datagram);
    if (messages.DecodeProbeMatches(Good, Id).size() != 1 || *messages.EncodeProbe(Id) != probe)
        std::abort();
    return 0;
}
