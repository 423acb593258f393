/*
 * Decodes metadata that travels with H.265 video as tagged packets inside an SEI message. ParseSEI
 * checks the payload type, size and identifier, then ApplyFrameBasedMetaData decodes the rest into
 * a fresh record and merges it into the parser's. DeserializeFrameBasedMetaData walks the packets,
 * and DecodePacket fills the sub-record that belongs to each tag; a nested packet leads back into
 * the walk one level deeper. Once the reader reports an error the walk stops, but the packets
 * decoded before it still count.
 */
#include "zebmm/parser/frame-based-metadata-decoding.h"

#include "zebbase/base/uuid.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/parser/parser-h265.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace zebmm {

const std::uint8_t kFrameBasedMetaDataId[16] = {0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46,
                                                0xAC, 0xDC, 0x01, 0x32, 0xAD, 0x67, 0x85, 0xE2};

namespace {

using Reader = GenericTypeReaderWithTransactions<1>;

constexpr std::uint64_t kPacketHeaderSize = 4;
constexpr std::uint64_t kOptionalTimesSize = 8;
constexpr std::uint32_t kUserDataUnregistered = 5;
// The 16 identifier bytes and one packet header of 4 bytes.
constexpr std::uint32_t kMinimumSeiSize = 20;
// 65536 divided by two pi: the 16-bit angles divide a full turn into 65536 units.
constexpr float kAngleUnitsPerRadian = 10430.378f;
// This is 2^63 divided by pi, so dividing a raw value by it gives radians: raw 2^63 becomes pi, or
// 180 degrees.
constexpr double kGeoUnitsPerHalfTurn = 2935890421583407104.0;
constexpr float kRegionUnit = 32768.0f;
// 3155673600 seconds at 90000 ticks each, the span from the NTP epoch in 1900 to the start of
// 2000.
constexpr std::int64_t kNtpToEpochTicks = 284010624000000;
// At 90 ticks per millisecond this is 0.2 ms.
constexpr std::int64_t kNtpRoundingTicks = 18;

enum TagType : std::uint16_t {
    kZoomInfo = 128,
    kPTInfo = 129,
    kCameraPosInfo = 130,
    kNTPInfo = 132,
    kRoiPosInfo = 133,
    kLenseParamInfo = 134,
    kGeoPosInfo = 135,
    kSubregionInfo = 136,
    kNested = 137,
    kEndMark = 255,
};

zebbase::Time Ticks(std::int64_t ticks)
{
    return {ticks, 0};
}

void ReadTimes(Reader& reader, std::uint64_t length, std::uint64_t fixed, zebbase::Time& time1, zebbase::Time& time2)
{
    // The two times are an optional tail of 8 bytes after the fixed fields: with 4 fixed bytes, a
    // length of 12 has them and 11 does not.
    if (length < fixed + kOptionalTimesSize)
        return;
    time1 = Ticks(reader.S32());
    time2 = Ticks(reader.U32());
}

// A sub-record whose packet is long enough: its fields, then valid, or its defaults after short input.
template <typename SubRecord, typename ReadFields>
void DecodeSubRecord(Reader& reader, SubRecord& record, std::uint64_t length, std::uint64_t minimum, const char* name,
                     ReadFields readFields)
{
    // Nothing has been read yet, so a record filled by an earlier packet of the same type stays as
    // it was.
    if (length < minimum) {
        ZEBBASE_LOG(2, "Parsing " << name << " with a wrong number of bytes in payload (" << length
                                  << "). Continuing with the next tag packet.");
        return;
    }
    readFields(record);
    // Fields read after the input ran out mean nothing, so the whole record is reset, including
    // what an earlier packet had put there. The error stays for the packet loop to see.
    if (reader.HasError())
        record = SubRecord{};
    else
        record.valid = true;
}

void DecodePacket(Reader& reader, FrameBasedMetaData& metaData, std::uint16_t type, std::uint64_t length,
                  std::uint64_t depth)
{
    switch (type) {
    case kZoomInfo:
        DecodeSubRecord(reader, metaData.zoomInfo, length, 6, "ZoomInfo", [&](ZoomInfo& zoom) {
            zoom.value1 = reader.U16();
            zoom.value2 = reader.U16();
            zoom.value3 = reader.U16();
            ReadTimes(reader, length, 6, zoom.time1, zoom.time2);
        });
        break;
    case kPTInfo:
        DecodeSubRecord(reader, metaData.ptInfo, length, 4, "PTInfo", [&](PTInfo& pt) {
            pt.pan = reader.U16();
            pt.tilt = reader.U16();
            ReadTimes(reader, length, 4, pt.time1, pt.time2);
        });
        break;
    case kCameraPosInfo:
        DecodeSubRecord(reader, metaData.cameraPosInfo, length, 20, "CameraPosInfo", [&](CameraPosInfo& camera) {
            camera.angle1 = reader.U16() / kAngleUnitsPerRadian;
            camera.angle2 = reader.U16() / kAngleUnitsPerRadian;
            camera.angle3 = reader.U16() / kAngleUnitsPerRadian;
            // Two unused bytes; they must be read to reach the next field, and complete the 20
            // bytes asked for above.
            reader.U16();
            camera.value1 = reader.U32();
            camera.value2 = reader.U32();
            camera.value3 = reader.U32();
        });
        break;
    case kNTPInfo:
        DecodeSubRecord(reader, metaData.ntpInfo, length, 9, "NTPInfo", [&](NTPInfo& ntp) {
            const double seconds = reader.U32();
            const double fraction = reader.U32();
            // The second word counts units of 2^-32 seconds, so 0x80000000 adds 0.5.
            ntp.time = TimeFromNtpSeconds(seconds + fraction * std::ldexp(1.0, -32), 0);
            // The signed byte is scaled by 900: 4 gives 3600.
            ntp.zoneOffset = reader.S8() * 900;
        });
        break;
    case kRoiPosInfo:
        DecodeSubRecord(reader, metaData.roiPosInfo, length, 8, "RoiPosInfo", [&](RoiPosInfo& roi) {
            // Signed values let a difference go negative when the edges are swapped. Edges become
            // origin and size: left 8192 and right 24576 give x 0.25 and width 0.5.
            const std::int32_t left = reader.U16();
            const std::int32_t top = reader.U16();
            const std::int32_t right = reader.U16();
            const std::int32_t bottom = reader.U16();
            roi.region = {left / kRegionUnit, top / kRegionUnit, static_cast<float>(right - left) / kRegionUnit,
                          static_cast<float>(bottom - top) / kRegionUnit, false};
            ZEBBASE_LOG(0, "Region of interest: " << roi.region.ToString());
            ReadTimes(reader, length, 8, roi.time1, roi.time2);
        });
        break;
    case kLenseParamInfo: {
        if (length < 8) {
            ZEBBASE_LOG(2, "Parsing LenseParamInfo with a wrong number of bytes in payload ("
                               << length << "). Continuing with the next tag packet.");
            break;
        }
        // The pairs must fit in the packet: each is 4 bytes after the count and the scale.
        const std::uint64_t count = reader.U16();
        const std::uint16_t scale = reader.U16();
        // Checked before the old points are cleared, so a count that doesn't fit leaves the
        // earlier curve alone. Three pairs need a length of at least 16.
        if (4 + 4 * count > length)
            break;
        auto& lens = metaData.lenseParamInfo;
        lens.scale = scale;
        lens.points.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t rawX = reader.U16();
            const std::uint32_t rawY = reader.U16();
            // The product of two 16-bit values fits in 32 unsigned bits. For example, rawX 32768
            // with scale 512 gives 2^24 and so x 1.0, while rawY 32768 gives y 0.5.
            const float x = static_cast<float>(rawX * scale) * std::ldexp(1.0f, -24);
            const float y = static_cast<float>(rawY) * std::ldexp(1.0f, -16);
            // A curve that doesn't start at x 0 gets the origin as an extra first point, so there
            // can be one point more than count.
            if (i == 0 && x != 0)
                lens.points.push_back({0, 0});
            lens.points.push_back({x, y});
        }
        if (length >= 4 + 4 * count + kOptionalTimesSize) {
            lens.value1 = reader.U32();
            lens.value2 = reader.U32();
        }
        if (reader.HasError())
            lens = LenseParamInfo{};
        else
            lens.valid = true;
        break;
    }
    case kGeoPosInfo:
        DecodeSubRecord(reader, metaData.geoPosInfo, length, 20, "GeoPosInfo", [&](GeoPosInfo& geo) {
            const auto degrees = [](std::uint64_t raw) {
                return static_cast<double>(raw) / kGeoUnitsPerHalfTurn * (180.0 / std::numbers::pi);
            };
            geo.latitude = degrees(reader.U64());
            geo.longitude = degrees(reader.U64());
            // Raw angles are unsigned, so negative ones arrive near the full turn: latitude 300
            // becomes -60, longitude 190 becomes -170.
            if (geo.latitude > 270)
                geo.latitude -= 360;
            if (geo.longitude > 180)
                geo.longitude -= 360;
            // Signed fixed point with 16 fraction bits: 98304 gives 1.5.
            geo.altitude = static_cast<float>(reader.S32()) * std::ldexp(1.0f, -16);
        });
        break;
    case kSubregionInfo:
        DecodeSubRecord(reader, metaData.subregionInfo, length, 8, "SubregionInfo", [&](SubregionInfo& sub) {
            const float x = reader.U16() / kRegionUnit;
            const float y = reader.U16() / kRegionUnit;
            const float right = reader.U16() / kRegionUnit;
            const float bottom = reader.U16() / kRegionUnit;
            sub.region = {x, y, right - x, bottom - y, false};
        });
        break;
    case kNested: {
        // The packet must hold at least its 2-byte id, and the depth limit bounds the recursion
        // that the input can cause.
        if (length < 2 || depth + 1 >= kMaxMetaDataNesting)
            break;
        const auto id = reader.U16();
        // A repeated id continues the existing entry, so later packets add to it or replace its
        // sub-records.
        auto& nested = metaData.subMetaData[id];
        DeserializeFrameBasedMetaData(reader, nested, length - 2, depth + 1);
        // An error drops the whole entry, including what an earlier packet with this id had
        // stored.
        if (reader.HasError())
            metaData.subMetaData.erase(id);
        break;
    }
    case kEndMark:
        // Only sets the flag; the walk goes on with whatever packets follow.
        metaData.complete = true;
        break;
    default:
        ZEBBASE_LOG(0, "Parsing meta data with an unknown type (" << type << "). Returning without doing anything.");
        break;
    }
}

void LogShortInput()
{
    ZEBBASE_LOG(2, "Parsing meta data with too few bytes in payload. Returning without doing anything.");
}

// The identifier as its four big-endian words are held in memory, in the braced text form.
std::string HeldIdText(const std::uint8_t (&id)[16])
{
    std::array<std::uint8_t, 16> held{};
    // Reverses the bytes within each group of four: places 0, 1, 2, 3 take bytes 3, 2, 1, 0, and
    // place 4 takes byte 7.
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i] = id[i / 4 * 4 + 3 - i % 4];
    return zebbase::UUID(held).ToString(zebbase::UUID::WithBraces);
}

} // namespace

void DeserializeFrameBasedMetaData(Reader& reader, FrameBasedMetaData& metaData, std::uint64_t remaining,
                                   std::uint64_t depth)
{
    while (remaining > 0) {
        if (remaining < kPacketHeaderSize)
            return;
        const auto type = reader.U16();
        // Input that ends before a type is the normal end when no length is known, so nothing is
        // logged; ending later, inside a packet, is logged as short.
        if (reader.HasError())
            return;
        const std::uint64_t length = reader.U16();
        // This check keeps the subtraction below from wrapping: with 10 bytes remaining, a length
        // of 6 fits and 7 does not.
        if (reader.HasError() || kPacketHeaderSize + length > remaining) {
            LogShortInput();
            return;
        }
        remaining -= kPacketHeaderSize + length;
        // Decoders may read less than length, for unknown tags nothing at all. The loop counts on
        // the transaction to end at the packet's last byte, where the next header starts.
        reader.BeginTransaction(length);
        DecodePacket(reader, metaData, type, length, depth);
        reader.FinishTransaction();
        if (reader.HasError()) {
            LogShortInput();
            return;
        }
    }
}

void ApplyFrameBasedMetaData(const zebbase::io::ReaderPtr& stream, FrameBasedMetaData& target)
{
    Reader reader(stream);
    FrameBasedMetaData decoded;
    DeserializeFrameBasedMetaData(reader, decoded, kUnboundedRemaining, 0);
    // Merged even when decoding stopped early, so intact packets before the damage still reach the
    // target.
    target.Merge(decoded);
}

zebbase::Time TimeFromNtpSeconds(double seconds, std::uint32_t uncertaintyMs)
{
    if (std::isnan(seconds))
        return zebbase::Time::Undefined();
    if (std::isinf(seconds))
        return seconds < 0 ? zebbase::Time::MinusInfinity() : zebbase::Time::PlusInfinity();
    const double product = 1000 * seconds * 90.0;
    // Stays below the 64-bit maximum of about 9.22e18, so that the conversion is defined; a
    // product that overflowed to infinity ends here too.
    if (!(std::fabs(product) < 9.2e18))
        return product < 0 ? zebbase::Time::MinusInfinity() : zebbase::Time::PlusInfinity();
    auto ticks = static_cast<std::int64_t>(product);
    // Rounds the magnitude to the nearest multiple of 18, halves away from zero: 26 becomes 18, 27
    // becomes 36 and -27 becomes -36.
    const auto magnitude = ticks < 0 ? -ticks : ticks;
    auto rounded = magnitude / kNtpRoundingTicks * kNtpRoundingTicks;
    if (magnitude - rounded >= kNtpRoundingTicks / 2)
        rounded += kNtpRoundingTicks;
    ticks = ticks < 0 ? -rounded : rounded;
    // The extra 9 ticks are half a rounding step, the most that the rounding can shift the time.
    // For 3155673600 seconds the tick value is 0.
    return {ticks - kNtpToEpochTicks, uncertaintyMs * 90 + 9, 0};
}

bool ParserH265::ParseSEI(EncodedFrameType frameType, const zebbase::io::ReaderPtr& stream)
{
    auto& bytes = *stream.Get<zebbase::io::IReadableRawDataStream>();
    const auto readCoded = [&] {
        // 7.3.5: each 0xFF byte adds 255 and the first other byte ends the value.
        std::uint64_t value = 0;
        std::uint8_t byte = 0;
        do {
            // Cleared before each read, so that a read delivering nothing ends the loop instead of
            // repeating the last 0xFF. The bytes FF FF 05 give 515.
            byte = 0;
            bytes.Read(&byte, 1);
            value += byte;
        } while (byte == 0xFF);
        return value;
    };
    const auto payloadType = readCoded();
    if (payloadType != kUserDataUnregistered) {
        // Foreign or malformed messages are no failure: they return true and leave the metadata as
        // it is.
        ZEBBASE_LOG(0, "Ignoring payload type " << payloadType);
        return true;
    }
    const auto payloadSize = readCoded();
    if (payloadSize < kMinimumSeiSize) {
        ZEBBASE_LOG(2, "Parsing SEI with too few bytes in payload (" << payloadSize
                                                                     << "). Returning without doing anything.");
        return true;
    }
    std::uint8_t id[16] = {};
    bytes.Read(id, sizeof id);
    if (std::memcmp(id, kFrameBasedMetaDataId, sizeof id) != 0) {
        ZEBBASE_LOG(2, "Parsing SEI with unknown UUID (" << HeldIdText(id) << "). Returning without doing anything.");
        return true;
    }
    if (frameType == eftI)
        m_metaData = FrameBasedMetaData{};
    ApplyFrameBasedMetaData(stream, m_metaData);
    return true;
}

} // namespace zebmm
