// Rewrites AAC packets of RFC 3640 in the high bit-rate mode (13-bit AU-size, 3-bit AU-Index and AU-Index-delta) so
// that each access unit carries a 7-byte ADTS header built from the SDP's configuration; a unit fragmented over
// several packets gets it in its first packet only. The patched packet replaces the received one; a packet that
// already carries ADTS goes on unchanged, and one that can't be described is dropped. Called one packet at a time
// under the streaming client's mutex.
#pragma once

#include "onvif/rtppatchers/patcher-base.h"

namespace ONVIF {

class PatcherAAC : public PatcherBase {
public:
    static constexpr std::uint64_t kAdtsHeaderLength = 7;

    // False when the patched packet in the output list replaces it, or when it is dropped.
    bool ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length) override;

    bool m_aacHbr = false;
    std::uint32_t m_profile = 0;
    std::uint32_t m_samplingFrequencyIndex = 0;
    std::uint32_t m_channelConfiguration = 0;
    std::uint32_t m_sizeLength = 0;
    std::uint32_t m_indexLength = 0;
    std::uint32_t m_indexDeltaLength = 0;
    bool m_haveConfig = false;

private:
    void ParseFMTP(const std::string& fmtp) override;
    bool CanDescribe() const;
    void WriteAdtsHeader(std::uint64_t frameLength);

    bool m_fragmentOpen = false;
    std::uint64_t m_fragmentSize = 0;
};

} // namespace ONVIF
