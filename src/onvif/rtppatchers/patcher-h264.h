// Repairs H.264 streams (RFC 6184) that a decoder cannot start from an arbitrary IDR picture: remembers the last SEI,
// SPS and PPS (from the SDP's sprop-parameter-sets or from the stream), inserts copies of them as single NAL unit
// packets before an IDR picture that came without them, drops access unit delimiters and end-of-sequence and
// end-of-stream units that don't end an access unit, and renumbers the packets so that none of this leaves a gap.
// Called like every patcher: one packet at a time under the streaming client's mutex.
#pragma once

#include "onvif/rtppatchers/patcher-base.h"

namespace ONVIF {

class PatcherH264 : public PatcherBase {
public:
    static constexpr std::size_t kMaxMetadataBytes = 239;

    // Stores an SEI (user data unregistered, frame-based metadata) around the bytes, unless one is stored; more than
    // kMaxMetadataBytes are ignored.
    void SetFBMD(const std::vector<std::uint8_t>& metadata) override;
    bool ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length) override;

    const Packet& StoredSei() const { return m_sei; }
    const Packet& StoredSps() const { return m_sps; }
    const Packet& StoredPps() const { return m_pps; }

private:
    void ParseFMTP(const std::string& fmtp) override;
    void StoreNalUnit(std::uint32_t type, const std::uint8_t* bytes, std::uint64_t length);
    // firstSlice: first_mb_in_slice is 0, the first bit after the NAL header.
    void UpdateNalState(std::uint32_t type, bool firstSlice);
    bool WalkAggregate(const std::uint8_t* units, std::uint64_t length, bool& hasSlice);

    Packet m_sei;
    Packet m_sps;
    Packet m_pps;
    std::uint16_t m_sequenceOffset = 0;
    bool m_seiStored = false;
    bool m_parameterSetStored = false;
    bool m_seiSeen = false, m_spsSeen = false, m_ppsSeen = false;
    bool m_seiNeeded = false, m_spsNeeded = false, m_ppsNeeded = false;
    MarkerKeeper m_marker;
};

} // namespace ONVIF
