/*
 * Tracks which parameter sets have arrived since the last IDR slice and puts stored copies in
 * front of an IDR picture that lacks them. ProcessRtpPacket stores whole units, updates the seen
 * and needed flags by packet kind, inserts what is needed and renumbers the packet last. All
 * insertions and drops add up in m_sequenceOffset, a 16-bit value that wraps together with RTP
 * sequence numbers. Units from the SDP, from single packets and from aggregates all go through
 * StoreNalUnit, where a newer unit replaces the older one.
 */
#include "onvif/rtppatchers/patcher-h264.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/text/base64.h"

namespace ONVIF {
namespace {

// ITU-T H.264 Table 7-1 and RFC 6184 5.2.
constexpr std::uint32_t kNonIdrSlice = 1;
constexpr std::uint32_t kIdrSlice = 5;
constexpr std::uint32_t kSei = 6;
constexpr std::uint32_t kSps = 7;
constexpr std::uint32_t kPps = 8;
constexpr std::uint32_t kAccessUnitDelimiter = 9;
constexpr std::uint32_t kEndOfStream = 11;
constexpr std::uint32_t kStapA = 24;
constexpr std::uint32_t kFuA = 28;
constexpr std::uint8_t kTypeMask = 0x1F;
constexpr std::uint8_t kFuStartEnd = 0xC0;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFirstBit = 0x80;
const std::string kSpropParameterSets = "sprop-parameter-sets";
// 40F7166B-B95D-4746-ACDC-0132AD6785E2: frame-based metadata in a user data unregistered SEI message.
constexpr std::uint8_t kMetadataId[16] = {0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46,
                                          0xAC, 0xDC, 0x01, 0x32, 0xAD, 0x67, 0x85, 0xE2};
constexpr std::uint8_t kSeiHeader = 0x06;
constexpr std::uint8_t kUserDataUnregistered = 5;

bool IsSlice(std::uint32_t type)
{
    return type == kNonIdrSlice || type == kIdrSlice;
}

} // namespace

void PatcherH264::ParseFMTP(const std::string& fmtp)
{
    for (const auto& [key, value] : SplitFmtp(fmtp)) {
        if (key != kSpropParameterSets)
            continue;
        std::size_t at = 0;
        // The last piece moves the position to one past the size, which ends the loop.
        while (at <= value.size()) {
            auto end = value.find(',', at);
            if (end == std::string::npos)
                end = value.size();
            const auto unit = Base64Decode(value.substr(at, end - at));
            // The unit's own header decides where it is stored, not its place in the list: 0x67 &
            // 0x1F is 7, an SPS.
            if (!unit.empty())
                StoreNalUnit(static_cast<std::uint8_t>(unit[0]) & kTypeMask,
                             reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size());
            at = end + 1;
        }
        return;
    }
    ZEBBASE_LOG(1, "Could not find sprop-parameter-set in fmtp line");
}

void PatcherH264::StoreNalUnit(std::uint32_t type, const std::uint8_t* bytes, std::uint64_t length)
{
    if (length == 0)
        return;
    if (type == kSei) {
        m_sei.assign(bytes, bytes + length);
        // From here on SetFBMD does nothing, so an SEI from the stream or the SDP takes precedence
        // over metadata offered later.
        m_seiStored = true;
        return;
    }
    if (type == kSps)
        m_sps.assign(bytes, bytes + length);
    else if (type == kPps)
        m_pps.assign(bytes, bytes + length);
    m_parameterSetStored = true;
}

void PatcherH264::UpdateNalState(std::uint32_t type, bool firstSlice)
{
    switch (type) {
    case kIdrSlice:
        // Only the first slice of an IDR picture may need the sets; its later slices follow it directly.
        if (firstSlice) {
            // After SPS, PPS and then an IDR slice, only the SEI is marked as needed. The flags
            // are acted on in ProcessRtpPacket, once the whole packet has been looked at.
            m_seiNeeded = !m_seiSeen;
            m_spsNeeded = !m_spsSeen;
            m_ppsNeeded = !m_ppsSeen;
        }
        // Cleared by later slices too, so that sets sent for this picture don't count for the next
        // IDR picture.
        m_seiSeen = m_spsSeen = m_ppsSeen = false;
        break;
    case kSei:
        m_seiSeen = true;
        break;
    case kSps:
        m_spsSeen = true;
        break;
    case kPps:
        m_ppsSeen = true;
        break;
    default:
        break;
    }
}

// RFC 6184 5.7.1: each aggregated unit is a 16-bit size followed by that many bytes; they fill the payload exactly.
bool PatcherH264::WalkAggregate(const std::uint8_t* q, std::uint64_t remaining, bool& hasSlice)
{
    while (remaining > 0) {
        if (remaining < 2)
            return false;
        const std::uint64_t size = (std::uint64_t{q[0]} << 8) | q[1];
        // The size must leave room for its own two bytes: with 10 bytes remaining, 8 is the
        // largest valid size.
        if (size == 0 || size > remaining - 2)
            return false;
        const auto* unit = q + 2;
        const std::uint32_t type = unit[0] & kTypeMask;
        hasSlice = hasSlice || IsSlice(type);
        if (type == kSei || type == kSps || type == kPps)
            StoreNalUnit(type, unit, size);
        if (type == kIdrSlice || type == kSei || type == kSps || type == kPps)
            UpdateNalState(type, size > 1 && (unit[1] & kFirstBit));
        // The units are visited in order, so an SPS ahead of the IDR slice in the same aggregate
        // already counts as seen.
        q += 2 + size;
        remaining -= 2 + size;
    }
    return true;
}

bool PatcherH264::ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length)
{
    const auto h = GetRtpHeaderLength(packet, length);
    if (h == 0)
        return false;
    const auto end = GetPayloadEnd(packet, length, h);
    // This also catches the 0 that GetPayloadEnd returns for an invalid pad count.
    if (end <= h)
        return false;
    const auto* payload = packet + h;
    const auto n = end - h;
    const std::uint32_t type = payload[0] & kTypeMask;
    if (type == kSei || type == kSps || type == kPps)
        StoreNalUnit(type, payload, n);

    switch (type) {
    case kSei:
    case kSps:
    case kPps:
        UpdateNalState(type, false);
        m_marker.ClearUnlessPictureEnds(packet);
        break;
    case kAccessUnitDelimiter:
    case kAccessUnitDelimiter + 1:
    case kEndOfStream:
        if (!Marker(packet)) {
            // Closes the gap the dropped packet leaves: from 0 the offset wraps to 65535, and
            // packet 1001 goes out as 1000. With a marker the packet has to stay, or the end of
            // the access unit would be lost.
            --m_sequenceOffset;
            return false;
        }
        break;
    case kStapA: {
        bool hasSlice = false;
        if (n > 1 && !WalkAggregate(payload + 1, n - 1, hasSlice))
            return false;
        if (hasSlice)
            m_marker.SlicePassed(packet);
        else
            m_marker.ClearUnlessPictureEnds(packet);
        break;
    }
    case kFuA: {
        if (n < 2)
            return false;
        const std::uint32_t fuType = payload[1] & kTypeMask;
        // Only the first fragment holds the start of the slice header, so later ones must not
        // touch the flags. The byte at index 1 is the FU header, which puts the first slice byte
        // at index 2. A fragmented parameter set counts as seen but is not stored, as no single
        // fragment is the whole unit.
        if ((payload[1] & kFuStartEnd) == kFuStart)
            UpdateNalState(fuType, n > 2 && (payload[2] & kFirstBit));
        if (IsSlice(fuType))
            m_marker.SlicePassed(packet);
        break;
    }
    default:
        // first_mb_in_slice is an Exp-Golomb number whose value 0 is the single bit 1, so a set
        // first bit means the picture's first slice.
        UpdateNalState(type, n > 1 && (payload[1] & kFirstBit));
        if (IsSlice(type))
            m_marker.SlicePassed(packet);
        break;
    }

    // The SPS goes ahead of the PPS, which refers to it. The copies take the IDR packet's header
    // and thereby its timestamp, so they belong to the same access unit.
    if (m_spsNeeded && !m_sps.empty()) {
        InsertPacket(packet, h, m_sps, m_sequenceOffset);
        m_spsNeeded = false;
    }
    if (m_ppsNeeded && !m_pps.empty()) {
        InsertPacket(packet, h, m_pps, m_sequenceOffset);
        m_ppsNeeded = false;
    }
    if (m_seiNeeded && !m_sei.empty()) {
        InsertPacket(packet, h, m_sei, m_sequenceOffset);
        m_seiNeeded = false;
    }
    // This must follow the insertions: they derive their numbers from the received one, and the
    // offset now includes them.
    SetSequenceNumber(packet, static_cast<std::uint16_t>(SequenceNumber(packet) + m_sequenceOffset));
    m_marker.Passed(packet);
    return true;
}

void PatcherH264::SetFBMD(const std::vector<std::uint8_t>& metadata)
{
    if (m_seiStored || metadata.size() > kMaxMetadataBytes)
        return;
    std::vector<std::uint8_t> unit;
    unit.reserve(3 + sizeof kMetadataId + metadata.size());
    unit.push_back(kSeiHeader);
    unit.push_back(kUserDataUnregistered);
    // The size covers the 16-byte identifier and the metadata: 20 bytes of metadata give 36.
    unit.push_back(static_cast<std::uint8_t>(sizeof kMetadataId + metadata.size()));
    for (const auto byte : kMetadataId)
        unit.push_back(byte);
    for (const auto byte : metadata)
        unit.push_back(byte);
    // Escaping comes after the size is written, since the SEI size counts the bytes before
    // emulation prevention.
    m_sei = AddEmulationPrevention(unit);
    m_seiStored = true;
}

} // namespace ONVIF
