// Parses a session description against a base URL. A valid description has at most 64 sections, each with an
// address and a control URL, and one whose text is parsed again gives the same sections. The input is the base URL,
// a line end, then the description.
#include "onvif/rtsp/sdp-parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = std::min(input.find('\n'), input.size());
    const auto base = zebbase::URL::Parse(std::string(input.substr(0, end)));
    const std::string text(input.substr(std::min(end + 1, input.size())));
    const ONVIF::SDPParser parser(
        [] { return std::vector<zebbase::IPAddress>{zebbase::IPAddress(std::string("10.0.0.7"))}; });

    const auto sdp = parser.Parse(base, text);
    if (!sdp.valid)
        return 0;
    if (sdp.subsessions.size() > ONVIF::SDPParser::MaxSubsessions)
        std::abort();
    for (const auto& media : sdp.subsessions) {
        if (!media.address.IsValid() || (base.IsValid() && media.control.empty()))
            std::abort();
        if (media.protocol != "RTP/AVP" && media.protocol != "UDP")
            std::abort();
    }
    if (parser.Parse(base, text).subsessions.size() != sdp.subsessions.size())
        std::abort();
    return 0;
}
