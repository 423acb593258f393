// Reads an RTSP answer as both a SETUP and a DESCRIBE answer. What the SETUP answer names stays within its bounds:
// channels up to 255, ports up to 65535 and a time-out of at most a day.
#include "onvif/rtsp/rtsp-responses.h"
#include "onvif/rtsp/sdp-parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    ONVIF::SetupResponse setup;
    setup.Parse(message);
    for (const auto channel : setup.interleavedChannels) {
        if (channel > 255)
            std::abort();
    }
    for (const auto& pair : {setup.serverPorts, setup.clientPorts, setup.ports}) {
        for (const auto port : pair) {
            if (port > 65535)
                std::abort();
        }
    }
    if (setup.timeout.ToMilliseconds() > std::int64_t{ONVIF::SetupResponse::MaxTimeoutSeconds} * 1000)
        std::abort();
    if (setup.hasSession && setup.sessionId.empty())
        std::abort();

    static const ONVIF::SDPParser parser(nullptr);
    static const auto url = zebbase::URL::Parse(std::string("rtsp://user:pass@10.0.0.5:554/live"));
    ONVIF::DescribeResponse describe;
    if (ONVIF::ParseDescribeResponse(describe, url, message, parser) != describe.sdp.valid)
        std::abort();
    return 0;
}
