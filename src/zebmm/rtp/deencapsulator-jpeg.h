// Rebuilds JPEG images from RFC 2435 packets: the markers that the payload leaves out (quantisation tables from the
// Q factor or from in-band tables, frame and scan headers, Huffman tables, restart interval) are written before the
// scan data. Marker segments that a camera sends in a header extension of profile 0xFFD8 (also after the 0xABAC replay
// extension) are taken into the image; an SOF0 from there stands in for the 2040-pixel size fields. Every image is
// one I frame. Called one packet at a time under the stream's lock.
#pragma once

#include "zebmm/rtp/deencapsulator-base.h"

#include <array>

namespace zebmm::rtp {

class DeencapsulatorJpeg : public DeencapsulatorBase {
public:
    static constexpr std::size_t kTableBytes = 64;
    using Tables = std::array<std::uint8_t, 2 * kTableBytes>; // luminance, then chrominance

    explicit DeencapsulatorJpeg(IEncodedFrameFactory* frameFactory);

    bool ProcessRtpPacket(RtpPacket* packet, Watermark verdict) override;
    bool IsFrameStart(const RtpPacket& packet) override;
    void StartFrame(const RtpPacket& packet, Watermark verdict) override;

    // ITU-T T.81 K.1 and K.2 scaled by the RFC 2435 Q factor, in the zig-zag order that a DQT holds.
    static Tables MakeTables(std::uint32_t q);

private:
    struct Headers;
    bool ParseJpegHeaders(const std::uint8_t* payload, std::uint64_t length, Headers& headers) const;
    bool AppendPayload(const RtpPacket& packet);
    void ParseHeaderExtension(const std::uint8_t* extension, std::uint64_t length);
    bool AppendSegment(const std::uint8_t* segment, std::uint64_t length);
    std::uint64_t BuildJpegHeader(const Headers& headers, const std::uint8_t* tables);
    void ClearImageState();

    struct Segment {
        std::array<std::uint8_t, 128> bytes{};
        std::uint32_t length = 0;
    };

    std::array<std::uint8_t, 2048> m_header{};
    bool m_sofFromExtension = false;
    std::uint32_t m_dhtFromExtension = 0;
    bool m_sosFromExtension = false;
    bool m_driFromExtension = false;
    std::array<Tables, 255> m_tableCache{};
    std::array<bool, 255> m_cached{};
    Segment m_savedSof;
    Segment m_savedSos;
};

} // namespace zebmm::rtp
