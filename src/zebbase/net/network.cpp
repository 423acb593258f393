/*
 * Turns a prefix length into a byte mask once, at construction, so that a match is a byte-by-byte
 * comparison of two addresses under that mask.
 */
#include "zebbase/net/network.h"

#include "zebbase/log/assert.h"

#include <utility>

namespace zebbase {

Network::Network(const IPAddress& address, std::int32_t maskBits) : m_address(address), m_maskBits(maskBits)
{
    ZEBBASE_ASSERT(static_cast<int>(maskBits) >= 0 &&
                   static_cast<int>(maskBits) <= static_cast<int>(address.GetAddrLen() * 8));
    // The assertion allows for the socket address length, which can exceed the mask's 128 bits;
    // the clamp keeps the loop inside the array.
    const auto bits = std::min<std::int64_t>(std::max(maskBits, 0), static_cast<std::int64_t>(m_mask.size() * 8));
    // With 20 bits the mask begins FF FF F0 and the rest stays zero.
    for (std::int64_t bit = 0; bit < bits; ++bit)
        m_mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
}

bool Network::Matches(const IPAddress& address) const
{
    if (!m_address.IsValid() || !address.IsValid() || m_address.GetAddrLen() != address.GetAddrLen())
        return false;
    const auto mine = m_address.Bytes();
    const auto theirs = address.Bytes();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if ((mine[i] & m_mask[i]) != (theirs[i] & m_mask[i]))
            return false;
    }
    return true;
}

void Network::Swap(Network& other) noexcept
{
    std::swap(m_mask, other.m_mask);
    m_address.Swap(other.m_address);
    std::swap(m_maskBits, other.m_maskBits);
}

} // namespace zebbase
