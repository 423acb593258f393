/*
 * Tracks the VPS, SPS, PPS and prefix SEI that came since the last IRAP slice and inserts stored
 * copies where a picture lacks them. ProcessRtpPacket checks the header, sends aggregates and
 * fragments to their handlers, and treats everything else as a single unit. The handlers report
 * failure through Reject, and then the packet is not passed on. When a packet is accepted,
 * insertion comes first, renumbering second and the marker state last. The seen and needed flags,
 * the stored units and m_sequenceOffset carry over from packet to packet, so packets must come in
 * stream order.
 */
#include "onvif/rtppatchers/patcher-h265.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/text/base64.h"

#include <charconv>

namespace ONVIF {
namespace {

// ITU-T H.265 Table 7-1 and RFC 7798 4.4.
constexpr std::uint32_t kFirstNonVcl = 32;
constexpr std::uint32_t kFirstIrap = 16;
constexpr std::uint32_t kLastIrap = 21;
constexpr std::uint32_t kVps = 32;
constexpr std::uint32_t kSps = 33;
constexpr std::uint32_t kPps = 34;
constexpr std::uint32_t kAccessUnitDelimiter = 35;
constexpr std::uint32_t kEndOfBitstream = 37;
constexpr std::uint32_t kPrefixSei = 39;
constexpr std::uint32_t kAggregationPacket = 48;
constexpr std::uint32_t kFragmentationUnit = 49;
constexpr std::uint32_t kForbiddenTypes = 64; // the F bit, shifted in with the type
constexpr std::uint64_t kNalHeader = 2;
constexpr std::uint64_t kMinAggregation = 8;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;
constexpr std::uint8_t kFuTypeMask = 0x3F;
constexpr std::uint8_t kFirstBit = 0x80;
constexpr std::uint8_t kPrefixSeiHeader[] = {0x4E, 0x01};

// Takes in types 16 to 21, the pictures at which decoding can start: BLA, IDR and CRA.
bool IsIrap(std::uint32_t type)
{
    return type >= kFirstIrap && type <= kLastIrap;
}

bool IsStored(std::uint32_t type)
{
    return type == kVps || type == kSps || type == kPps || type == kPrefixSei;
}

// Returns false so that a caller can log and refuse a packet in one statement.
bool Reject(const char* message)
{
    ZEBBASE_LOG(1, message);
    return false;
}

std::uint8_t Decimal(const std::string& text, std::uint8_t otherwise)
{
    std::uint8_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number that fits 8 bits: "93" gives 93, while "300", "93x" and an
    // empty text leave the value as it was.
    return error == std::errc() && end == text.data() + text.size() ? value : otherwise;
}

} // namespace

void PatcherH265::ParseFMTP(const std::string& fmtp)
{
    for (const auto& [key, value] : SplitFmtp(fmtp)) {
        if (key == "profile-space") {
            m_profileSpace = Decimal(value, m_profileSpace);
        } else if (key == "profile-id") {
            m_profileId = Decimal(value, m_profileId);
        } else if (key == "tier-flag") {
            m_tierFlag = Decimal(value, m_tierFlag);
        } else if (key == "level-id") {
            m_levelId = Decimal(value, m_levelId);
        } else if (key == "interop-constraints") {
            std::array<std::uint8_t, 6> bytes{};
            // Twelve hex digits make the six bytes; digits after them are ignored. The result goes
            // into a local array first, so a bad digit halfway leaves the old constraints whole.
            bool ok = value.size() >= 12;
            for (std::size_t i = 0; ok && i < bytes.size(); ++i)
                ok = std::from_chars(value.data() + 2 * i, value.data() + 2 * i + 2, bytes[i], 16).ptr ==
                     value.data() + 2 * i + 2;
            if (ok)
                m_interopConstraints = bytes;
        } else if (key == "sprop-vps" || key == "sprop-sps" || key == "sprop-pps") {
            // Of several sets in one value, the first is taken.
            const auto unit = Base64Decode(value.substr(0, value.find(',')));
            // The type comes from the unit's header, not from the key: 0x42 >> 1 is 33, an SPS.
            // The lowest bit of that byte belongs to the layer id and is shifted out.
            if (!unit.empty())
                StoreNalUnit(static_cast<std::uint8_t>(unit[0]) >> 1,
                             reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size());
        }
    }
}

void PatcherH265::StoreNalUnit(std::uint32_t type, const std::uint8_t* bytes, std::uint64_t length)
{
    if (length == 0)
        return;
    Packet* target = nullptr;
    switch (type) {
    case kVps:
        target = &m_vps;
        break;
    case kSps:
        target = &m_sps;
        break;
    case kPps:
        target = &m_pps;
        break;
    case kPrefixSei:
        m_sei.assign(bytes, bytes + length);
        // Makes SetFBMD leave this SEI in place.
        m_seiStored = true;
        return;
    default:
        break;
    }
    if (target)
        target->assign(bytes, bytes + length);
    m_parameterSetStored = true;
}

void PatcherH265::UpdateNalState(std::uint32_t type, bool firstSlice)
{
    switch (type) {
    case kVps:
        m_vpsSeen = true;
        return;
    case kSps:
        m_spsSeen = true;
        return;
    case kPps:
        m_ppsSeen = true;
        return;
    case kPrefixSei:
        m_seiSeen = true;
        return;
    default:
        break;
    }
    // Other pictures leave the seen flags alone, so sets sent ahead of them still count for the
    // next IRAP picture.
    if (!IsIrap(type))
        return;
    // A picture split into several slices is judged at its first one. Without this test the second
    // slice would find the flags cleared below and ask for all four units again, in the middle of
    // the picture.
    if (firstSlice) {
        m_vpsNeeded = !m_vpsSeen;
        m_spsNeeded = !m_spsSeen;
        m_ppsNeeded = !m_ppsSeen;
        m_seiNeeded = !m_seiSeen;
    }
    m_vpsSeen = m_spsSeen = m_ppsSeen = m_seiSeen = false;
}

// RFC 7798 4.4.2: aggregation units of a 16-bit size and the unit, its two-byte header first.
bool PatcherH265::HandleAggregationPacket(const std::uint8_t* q, std::uint64_t remaining, std::uint8_t* packet)
{
    // Eight bytes are two units of a 2-byte size and a 2-byte header each, the least that an
    // aggregate of two can hold.
    if (remaining < kMinAggregation)
        return Reject("Not enough data available in the RTP packet");
    bool allNonVcl = true;
    while (remaining > 1) {
        const std::uint64_t size = (std::uint64_t{q[0]} << 8) | q[1];
        // The size includes the unit's two-byte header, so 2 is the smallest valid value. The
        // upper limit keeps the unit inside the payload.
        if (size < kNalHeader || size > remaining - 2)
            return Reject("Invalid NALU size");
        const auto* unit = q + 2;
        const std::uint32_t type = unit[0] >> 1;
        if (type >= kForbiddenTypes)
            return Reject("The F bit is set which should not be the case");
        if (type == kAggregationPacket || type == kFragmentationUnit)
            return Reject("The aggregation packet is nested or it contains an FU");
        if (IsStored(type))
            StoreNalUnit(type, unit, size);
        const bool vcl = type < kFirstNonVcl;
        // This check has to come before the flag is read below, because the first slice byte is at
        // index 2.
        if (vcl && size == kNalHeader)
            return Reject("VCL NAL units must not be empty");
        allNonVcl = allNonVcl && !vcl;
        // first_slice_segment_in_pic_flag is the first bit after the two-byte header. Parameter
        // sets earlier in the same aggregate have been marked as seen by then, so they are not
        // inserted again.
        UpdateNalState(type, vcl && (unit[2] & kFirstBit));
        q += size + 2;
        remaining -= size + 2;
    }
    // One slice among the units is enough for the packet to keep its marker, whatever its position
    // in the aggregate.
    if (allNonVcl)
        m_marker.ClearUnlessPictureEnds(packet);
    else
        m_marker.SlicePassed(packet);
    return true;
}

// RFC 7798 4.4.3: the FU header with start and end bits and the unit's type, then a piece of the unit.
bool PatcherH265::HandleFragmentationUnit(const std::uint8_t* fu, std::uint64_t length, const std::uint8_t* packet)
{
    if (length < 2)
        return Reject("Not enough data available in the RTP packet");
    if ((fu[0] & kFuStart) && (fu[0] & kFuEnd))
        return Reject("A non-fragmented NAL unit is transmitted in one FU");
    // The low six bits hold the type of the fragmented unit: 0x93 is a start bit with type 19, an
    // IDR picture.
    const std::uint32_t type = fu[0] & kFuTypeMask;
    // Only the start fragment holds the unit's first payload byte. Continuations would present
    // slice data as the first-slice flag.
    if (fu[0] & kFuStart)
        UpdateNalState(type, type < kFirstNonVcl && (fu[1] & kFirstBit));
    // Done for each fragment, not just the first, so a marker on the final one is kept and a
    // suffix SEI after it is recognised as part of the picture.
    if (type < kFirstNonVcl)
        m_marker.SlicePassed(packet);
    return true;
}

bool PatcherH265::ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length)
{
    const auto h = GetRtpHeaderLength(packet, length);
    if (h == 0)
        return Reject("RTP header length is 0");
    const auto end = GetPayloadEnd(packet, length, h);
    // The unit header must be present before the type is read; the 0 for an invalid pad count
    // fails here too.
    if (end < h + kNalHeader)
        return Reject("Less than 2 bytes of RTP data available");
    const auto* payload = packet + h;
    const auto n = end - h;
    const std::uint32_t type = payload[0] >> 1;
    if (type >= kForbiddenTypes)
        return Reject("The F bit is set which should not be the case");
    // Aggregates and fragments have types 48 and 49 and so are not stored whole here; the units of
    // an aggregate are stored one at a time by its handler.
    if (IsStored(type))
        StoreNalUnit(type, payload, n);

    if (type >= kAccessUnitDelimiter && type <= kEndOfBitstream) {
        if (!Marker(packet)) {
            // The number of the dropped packet is taken by the next one. The offset may go below
            // zero, which in 16 bits is a wrap from 0 to 65535 and adds up correctly.
            --m_sequenceOffset;
            return false;
        }
    } else if (type == kAggregationPacket) {
        if (!HandleAggregationPacket(payload + kNalHeader, n - kNalHeader, packet))
            return false;
    } else if (type == kFragmentationUnit) {
        if (!HandleFragmentationUnit(payload + kNalHeader, n - kNalHeader, packet))
            return false;
    } else if (type < kFirstNonVcl) {
        if (n == kNalHeader)
            return Reject("VCL NAL units must not be empty");
        // The length check above guarantees the byte at index 2.
        UpdateNalState(type, payload[2] & kFirstBit);
        m_marker.SlicePassed(packet);
    } else {
        UpdateNalState(type, false);
        // A prefix SEI or parameter set with a marker but no slice of its timestamp before it
        // would end the picture too early, so it loses the marker.
        m_marker.ClearUnlessPictureEnds(packet);
    }

    // The order follows the references: an SPS names its VPS and a PPS its SPS. The pairs hold
    // pointers, so clearing a flag in the loop changes the member and the unit is inserted once.
    for (auto [needed, unit] : {std::pair{&m_vpsNeeded, &m_vps}, std::pair{&m_spsNeeded, &m_sps},
                                std::pair{&m_ppsNeeded, &m_pps}, std::pair{&m_seiNeeded, &m_sei}}) {
        if (*needed && !unit->empty()) {
            InsertPacket(packet, h, *unit, m_sequenceOffset);
            *needed = false;
        }
    }
    // With packet 500, an offset of 0 and three units inserted, the copies take 500 to 502 and the
    // packet becomes 503; later packets keep the shift of 3.
    SetSequenceNumber(packet, static_cast<std::uint16_t>(SequenceNumber(packet) + m_sequenceOffset));
    m_marker.Passed(packet);
    return true;
}

void PatcherH265::SetFBMD(const std::vector<std::uint8_t>& message)
{
    if (m_seiStored)
        return;
    std::vector<std::uint8_t> unit;
    unit.reserve(sizeof kPrefixSeiHeader + message.size());
    for (const auto byte : kPrefixSeiHeader)
        unit.push_back(byte);
    for (const auto byte : message)
        unit.push_back(byte);
    // The header bytes 0x4E 0x01 are type 39 in layer 0; they hold no zeros, so escaping the unit
    // as a whole leaves them unchanged.
    m_sei = AddEmulationPrevention(unit);
    m_seiStored = true;
}

} // namespace ONVIF
