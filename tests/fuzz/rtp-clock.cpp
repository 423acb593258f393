// RTCP sender reports and RTP packets of any bytes through the two clock managers of a stream, as the streaming client
// mixes them: a packet of RTCP type 200 is read as a sender report and sets the external reference, any other goes
// through the replay extension and the reference to a time. The first byte is the clock's units a millisecond.

#include "fuzz/packet-run.h"
#include "onvif/rtsp/rtcp.h"
#include "zebmm/rtp/clock-manager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    zebmm::rtp::ClockManager local(false), device(true);
    for (auto* clock : {&local, &device})
        clock->SetClockRate(data[0]);
    ForEachPacket(data + 1, size - 1, [&](std::vector<std::uint8_t>& packet) {
        ONVIF::RTCP::SenderReport report;
        if (packet.size() > 1 && packet[1] == ONVIF::RTCP::SenderReport::PacketType) {
            if (ONVIF::RTCP::SenderReport::Parse(report, packet.data(), packet.size())) {
                local.SetExternalReference(report.time, report.rtpTimestamp);
                device.SetExternalReference(report.time, report.rtpTimestamp);
            }
            return;
        }
        const auto time = local.ProcessPacket(packet.data(), packet.size());
        device.ProcessPacket(packet.data(), packet.size());
        // Without a clock rate only a packet with its own replay time is mapped.
        if (data[0] == 0 && !time.IsUndefined() && local.GetState() != zebmm::rtp::ClockManager::State::HeaderExtension)
            std::abort();
    });
    return 0;
}
