// The H.265 counterpart of the H.264 patcher (RFC 7798 without DONL): remembers the last VPS, SPS, PPS and prefix
// SEI, inserts copies of them before the first slice of an IRAP picture that came without them, drops access unit
// delimiters and end-of-sequence and end-of-bitstream units that don't end an access unit, keeps markers only on
// packets that end a picture, renumbers the packets, and rejects malformed ones with a log message. Called one packet
// at a time under the streaming client's mutex.
#pragma once

#include "onvif/rtppatchers/patcher-base.h"

#include <array>

namespace ONVIF {

class PatcherH265 : public PatcherBase {
public:
    // A prefix SEI around the bytes, which hold the SEI message syntax themselves, unless an SEI is stored.
    void SetFBMD(const std::vector<std::uint8_t>& message) override;
    bool ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length) override;

    const Packet& StoredVps() const { return m_vps; }
    const Packet& StoredSps() const { return m_sps; }
    const Packet& StoredPps() const { return m_pps; }
    const Packet& StoredSei() const { return m_sei; }

    std::uint8_t m_profileSpace = 0;
    std::uint8_t m_profileId = 1;
    std::uint8_t m_tierFlag = 0;
    std::uint8_t m_levelId = 93;
    std::array<std::uint8_t, 6> m_interopConstraints = {0xB0, 0, 0, 0, 0, 0};

private:
    void ParseFMTP(const std::string& fmtp) override;
    void StoreNalUnit(std::uint32_t type, const std::uint8_t* bytes, std::uint64_t length);
    void UpdateNalState(std::uint32_t type, bool firstSlice);
    bool HandleAggregationPacket(const std::uint8_t* units, std::uint64_t remaining, std::uint8_t* packet);
    bool HandleFragmentationUnit(const std::uint8_t* fu, std::uint64_t length, const std::uint8_t* packet);

    Packet m_vps, m_sps, m_pps, m_sei;
    std::uint16_t m_sequenceOffset = 0;
    bool m_seiStored = false;
    bool m_parameterSetStored = false;
    bool m_vpsSeen = false, m_spsSeen = false, m_ppsSeen = false, m_seiSeen = false;
    bool m_vpsNeeded = false, m_spsNeeded = false, m_ppsNeeded = false, m_seiNeeded = false;
    MarkerKeeper m_marker;
};

} // namespace ONVIF
