// A parsed view of one received RTP packet (RFC 3550 5.1): the fixed header with its CSRC list, the header extension
// and the payload, pointing into bytes that the owner keeps alive and unchanged while the packet is handled. One
// thread uses a view at a time; it has no lock.
#pragma once

#include "zebbase/time/time.h"

#include <cstdint>
#include <string>

namespace zebmm::rtp {

class RtpPacket {
public:
    static constexpr std::uint64_t kFixedHeaderLength = 12;
    static constexpr std::uint64_t kMaxAdjustedLength = 1472;

    // A packet shorter than its header, CSRC list and extension leaves the empty view: null pointers, lengths 0.
    void Set(const std::uint8_t* data, std::uint64_t length);
    // Parses the same bytes again with a length not above kMaxAdjustedLength; false, and no change, otherwise.
    bool AdjustLength(std::uint64_t length);

    bool IsValid() const { return m_header != nullptr; }
    bool GetMarker() const { return m_header && (m_header[1] & 0x80); }
    std::uint8_t GetPayloadType() const { return m_header ? m_header[1] & 0x7F : 0; }
    // 0 without a header.
    std::uint16_t GetSequenceNumber() const;
    std::uint32_t GetTimestamp() const;

    // The payload without RTP padding (RFC 3550 5.1, P bit), which is what the media are. A padding count of 0 or
    // beyond the payload makes the packet malformed; it then has no media.
    const std::uint8_t* Media() const { return m_payload; }
    std::uint64_t MediaLength() const { return m_mediaLength; }
    bool IsMalformed() const { return m_malformed; }

    std::string GetErrorText() const { return m_errorText; }

    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_length = 0;
    const std::uint8_t* m_header = nullptr;
    std::uint64_t m_headerLength = 0;
    const std::uint8_t* m_extension = nullptr;
    std::uint64_t m_extensionLength = 0;
    const std::uint8_t* m_payload = nullptr;
    std::uint64_t m_payloadLength = 0; // padding included, as the watermark hashes cover it
    zebbase::Time m_receiveTime;       // set by the owner
    std::string m_errorText;

private:
    std::uint64_t m_mediaLength = 0;
    bool m_malformed = false;
};

} // namespace zebmm::rtp
