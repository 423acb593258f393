// Cuts a fuzzer's input into packets: each is a 2-byte big-endian length and that many bytes, the last one cut short
// where the input ends. Each packet is copied into its own allocation, so that ASan sees a read past its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Handle>
void ForEachPacket(const std::uint8_t* data, std::size_t size, Handle&& handle)
{
    std::vector<std::uint8_t> packet;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = std::min<std::size_t>((data[at] << 8) | data[at + 1], size - at - 2);
        packet.assign(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        handle(packet);
    }
}
