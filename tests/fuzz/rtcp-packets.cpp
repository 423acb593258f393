// Reads RTCP sender reports. One that is read came from at least 28 bytes of packet type 200 with a wall-clock time,
// and a receiver report with the sender's SSRC is written as its 8 bytes.
#include "onvif/rtsp/rtcp.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ONVIF::RTCP::SenderReport report;
    if (!ONVIF::RTCP::SenderReport::Parse(report, data, size))
        return 0;
    if (size < 28 || data[1] != 200 || report.time.IsUndefined())
        std::abort();
    ONVIF::RTCP::ReceiverReport answer;
    answer.ssrc = report.ssrc;
    std::vector<std::uint8_t> out(answer.Size());
    answer.Serialize(out.data());
    if (out.size() != 8 || out[1] != 201 || out[3] != 1)
        std::abort();
    return 0;
}
