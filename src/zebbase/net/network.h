// An address with a prefix mask, to test whether an address lies in a network: a multicast range, a source filter or
// a device's subnet. A value type; one thread at a time uses an object.
#pragma once

#include "zebbase/net/ip-address.h"

#include <array>
#include <cstdint>

namespace zebbase {

class Network {
public:
    // An invalid network, which matches nothing.
    Network() = default;

    // The first maskBits bits of the mask are set, the most significant bit of its first byte first. maskBits must lie
    // between 0 and eight times the socket address's length; a mask is at most 128 bits long.
    Network(const IPAddress& address, std::int32_t maskBits);

    // An address of the network's family whose bytes equal the network's under the mask. False when either address
    // is invalid.
    bool Matches(const IPAddress& address) const;

    const IPAddress& GetAddress() const { return m_address; }
    std::int32_t GetMaskBits() const { return m_maskBits; }

    void Swap(Network& other) noexcept;

    // The addresses and all 16 mask bytes are equal.
    bool operator==(const Network& other) const { return m_address == other.m_address && m_mask == other.m_mask; }

private:
    std::array<std::uint8_t, 16> m_mask{};
    IPAddress m_address;
    std::int32_t m_maskBits = 0;
};

} // namespace zebbase
