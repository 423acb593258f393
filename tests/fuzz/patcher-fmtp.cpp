// Any text as the format parameters of each patcher, followed by any bytes as packets: the first byte picks the
// patcher, a zero byte ends the text, and each packet is a 2-byte length and its bytes.

#include "onvif/rtppatchers/patcher-aac.h"
#include "onvif/rtppatchers/patcher-h264.h"
#include "onvif/rtppatchers/patcher-h265.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<ONVIF::PatcherBase> patcher;
    switch (data[0] % 3) {
    case 0:
        patcher = std::make_unique<ONVIF::PatcherH264>();
        break;
    case 1:
        patcher = std::make_unique<ONVIF::PatcherH265>();
        break;
    default:
        patcher = std::make_unique<ONVIF::PatcherAAC>();
        break;
    }
    size_t at = 1;
    while (at < size && data[at] != 0)
        ++at;
    const std::string fmtp(reinterpret_cast<const char*>(data + 1), at - 1);
    for (++at; at + 2 <= size;) {
        const size_t n = std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
        std::vector<std::uint8_t> packet(data + at + 2, data + at + 2 + n);
        at += 2 + n;
        const auto before = packet.size();
        patcher->SetFmtp(fmtp);
        patcher->ProcessRtpPacket(packet.data(), packet.size());
        if (packet.size() != before)
            std::abort();
        for (const auto& out : patcher->GetOutputPackets()) {
            if (out.size() < 12)
                std::abort();
        }
        patcher->GetOutputPackets().clear();
    }
    return 0;
}
