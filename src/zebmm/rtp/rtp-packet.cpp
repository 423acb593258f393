/*
 * Parses into local lengths first and fills in the view only when header, CSRC list and extension
 * all fit, so readers find either a complete view or an empty one. AdjustLength goes through the
 * same parsing again.
 */
#include "zebmm/rtp/rtp-packet.h"

#include <algorithm>

namespace zebmm::rtp {
namespace {

constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kCsrcCountMask = 0x0F;
constexpr std::uint64_t kExtensionHeadLength = 4;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

void RtpPacket::Set(const std::uint8_t* data, std::uint64_t length)
{
    // Cleared first, so that each early return below leaves the empty view.
    m_data = m_header = m_extension = m_payload = nullptr;
    m_length = m_headerLength = m_extensionLength = m_payloadLength = m_mediaLength = 0;
    m_malformed = false;
    if (!data || length < kFixedHeaderLength)
        return;
    // Two CSRC entries, for example, give 12 + 4 * 2 = 20 bytes.
    std::uint64_t headerLength = kFixedHeaderLength + 4 * (data[0] & kCsrcCountMask);
    if (headerLength > length)
        return;
    std::uint64_t extensionLength = 0;
    if (data[0] & kExtensionBit) {
        // RFC 3550 5.3.1: a 16-bit profile word, then the length in 32-bit words after the 4-byte head.
        const auto remaining = length - headerLength;
        if (remaining < kExtensionHeadLength)
            return;
        extensionLength = kExtensionHeadLength + 4 * std::uint64_t{U16(data + headerLength + 2)};
        if (extensionLength > remaining)
            return;
        // The extension view begins at the profile word and its length includes the 4-byte head.
        m_extension = data + headerLength;
        m_extensionLength = extensionLength;
    }
    m_data = data;
    m_length = length;
    m_header = data;
    m_headerLength = headerLength + extensionLength;
    m_payload = data + m_headerLength;
    m_payloadLength = length - m_headerLength;
    m_mediaLength = m_payloadLength;
    if (data[0] & kPaddingBit) {
        // The last byte counts itself: 100 payload bytes ending in 4 leave 96 bytes of media.
        const std::uint64_t padding = m_payloadLength ? m_payload[m_payloadLength - 1] : 0;
        m_malformed = padding == 0 || padding > m_payloadLength;
        m_mediaLength = m_malformed ? 0 : m_payloadLength - padding;
    }
}

bool RtpPacket::AdjustLength(std::uint64_t length)
{
    if (length > kMaxAdjustedLength) {
        m_errorText = "Trying to adjust to invalid length of " + std::to_string(length) + ">" +
                      std::to_string(kMaxAdjustedLength);
        return false;
    }
    // The view can shrink but not grow back. Padding is read again from the new last byte.
    Set(m_data, std::min(length, m_length));
    return true;
}

std::uint16_t RtpPacket::GetSequenceNumber() const
{
    return m_header ? U16(m_header + 2) : 0;
}

std::uint32_t RtpPacket::GetTimestamp() const
{
    if (!m_header)
        return 0;
    // Widening before the shift keeps a first byte of 0x80 or more out of the sign bit of int.
    return (std::uint32_t{m_header[4]} << 24) | (std::uint32_t{m_header[5]} << 16) | (std::uint32_t{m_header[6]} << 8) |
           m_header[7];
}

} // namespace zebmm::rtp
