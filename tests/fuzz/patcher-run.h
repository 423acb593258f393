// Runs one patcher as the streaming client does: the input is the format parameters' text up to a zero byte, then
// packets; before each packet the text is set again, and what the patcher makes of the packet (its output packets,
// then the packet itself when it goes on) is read by the medium's de-encapsulator. Every output packet holds at least
// an RTP header.
#pragma once

#include "fuzz/packet-run.h"
#include "fuzz/rtp-frames.h"
#include "onvif/rtppatchers/patcher-base.h"

#include <cstdint>
#include <cstdlib>
#include <string>

inline void RunPatcher(ONVIF::PatcherBase& patcher, std::uint32_t subType, const std::uint8_t* data, std::size_t size)
{
    std::size_t end = 0;
    while (end < size && data[end] != 0)
        ++end;
    const std::string fmtp(reinterpret_cast<const char*>(data), end);
    const std::size_t packets = std::min(end + 1, size);
    RtpFrames frames(subType);
    ForEachPacket(data + packets, size - packets, [&](std::vector<std::uint8_t>& packet) {
        patcher.SetFmtp(fmtp);
        const bool passOn = patcher.ProcessRtpPacket(packet.data(), packet.size());
        auto outputs = std::move(patcher.GetOutputPackets());
        patcher.GetOutputPackets().clear();
        for (auto& output : outputs) {
            if (output.size() < 12)
                std::abort();
            frames.Push(output);
        }
        if (passOn)
            frames.Push(packet);
    });
}
