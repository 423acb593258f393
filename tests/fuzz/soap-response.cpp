// Reads a byte string as a camera's answer: every operation's response, then the fault, from one context each.

#include <cstdint>
#include <string_view>

#include "onvif/binding/soap-context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The first byte picks the operation, so that the fuzzer reaches every response record.
    const std::uint32_t operation = size ? data[0] % ONVIF::TableBinding::kOperationCount : 0;
    ONVIF::SoapContext context;
    if (context.BeginEnvelope(body) == SOAP_OK)
        context.ReadResponse(operation);
    if (context.BeginEnvelope(body) == SOAP_OK)
        context.ReadFault();
    ONVIF::SoapContext discovery(ONVIF::TableBinding::DiscoveryNamespaces);
    if (discovery.BeginEnvelope(body) == SOAP_OK)
        discovery.ReadMessage(ONVIF::TableBinding::OperationTable[209 + operation % 4].requestType);
    return 0;
}
