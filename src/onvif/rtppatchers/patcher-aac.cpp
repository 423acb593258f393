/*
 * Rewrites RTP packets that carry AAC in the AU-header form of RFC 3640 so that each access unit
 * is preceded by an ADTS header, and enlarges the AU sizes to match. ParseFMTP has to run first,
 * as it supplies the header's fields and the bit widths that CanDescribe checks. ProcessRtpPacket
 * then takes one packet at a time and remembers only whether a fragmented unit is open and how
 * large it is, so packets must come in order. It returns true for a payload that is ADTS already,
 * and false both after writing an output packet and on refusal.
 */
#include "onvif/rtppatchers/patcher-aac.h"

#include "zebmm/mp4/audio-descriptors.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace ONVIF {
namespace {

constexpr std::uint32_t kHbrSizeLength = 13;
constexpr std::uint32_t kHbrIndexLength = 3;
constexpr std::uint64_t kAuHeaderBits = kHbrSizeLength + kHbrIndexLength;
constexpr std::uint64_t kMaxAuSize = (1u << kHbrSizeLength) - 1;
constexpr std::uint64_t kAdtsMaxFrameLength = (1u << 13) - 1;
constexpr std::uint32_t kAacLowComplexity = 1; // ADTS profile of object type 2
constexpr std::uint32_t kSbr = 5;
constexpr std::uint32_t kParametricStereo = 29;
constexpr std::uint32_t kBufferFullness = 32;

std::uint32_t Decimal(const std::string& text)
{
    // Text that isn't wholly a number, or doesn't fit, gives 0, a width that CanDescribe refuses.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::uint64_t U16(const std::uint8_t* p)
{
    return (std::uint64_t{p[0]} << 8) | p[1];
}

} // namespace

void PatcherAAC::ParseFMTP(const std::string& fmtp)
{
    // Cleared first, so that nothing from an earlier description survives when the new one lacks a
    // parameter.
    m_aacHbr = m_haveConfig = m_fragmentOpen = false;
    m_profile = m_samplingFrequencyIndex = m_channelConfiguration = 0;
    m_sizeLength = m_indexLength = m_indexDeltaLength = 0;
    for (const auto& [key, value] : SplitFmtp(fmtp)) {
        if (key == "mode") {
            std::string mode = value;
            for (auto& c : mode)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            m_aacHbr = mode == "aac-hbr";
        } else if (key == "config") {
            // ISO/IEC 14496-3 1.6.2.1: the first two bytes of AudioSpecificConfig.
            std::uint32_t config = 0;
            if (value.size() < 4 || std::from_chars(value.data(), value.data() + 4, config, 16).ptr != value.data() + 4)
                continue;
            // Five bits of object type, four of frequency index, four of channels: "1210" gives
            // type 2, index 4 (44100 Hz) and 2 channels, so m_profile becomes 1.
            const auto objectType = config >> 11;
            // The ADTS profile has only two bits and can't express types 5 and 29, so those
            // streams are announced by their low-complexity core.
            m_profile = (objectType == kSbr || objectType == kParametricStereo) ? kAacLowComplexity : objectType - 1;
            m_samplingFrequencyIndex = (config >> 7) & 0x0F;
            m_channelConfiguration = (config >> 3) & 0x0F;
            m_haveConfig = objectType != 0 && zebmm::mp4::GetSamplingFrequencyFromIndex(m_samplingFrequencyIndex) != 0;
        } else if (key == "sizelength") {
            m_sizeLength = Decimal(value);
        } else if (key == "indexlength") {
            m_indexLength = Decimal(value);
        } else if (key == "indexdeltalength") {
            m_indexDeltaLength = Decimal(value);
        }
    }
}

bool PatcherAAC::CanDescribe() const
{
    // The packet code reads each AU header as 16 bits, 13 of size and 3 of index, so other widths
    // can't be handled.
    return m_aacHbr && m_haveConfig && m_sizeLength == kHbrSizeLength && m_indexLength == kHbrIndexLength &&
           m_indexDeltaLength == kHbrIndexLength;
}

// ISO/IEC 13818-7 6.2: adts_fixed_header and adts_variable_header, without CRC.
void PatcherAAC::WriteAdtsHeader(std::uint64_t frameLength)
{
    const std::uint8_t header[kAdtsHeaderLength] = {
        0xFF,
        0xF1,
        static_cast<std::uint8_t>(((m_profile & 3) << 6) | (m_samplingFrequencyIndex << 2) |
                                  ((m_channelConfiguration >> 2) & 1)),
        static_cast<std::uint8_t>(((m_channelConfiguration & 3) << 6) | (frameLength >> 11)),
        static_cast<std::uint8_t>(frameLength >> 3),
        static_cast<std::uint8_t>(((frameLength & 7) << 5) | (kBufferFullness >> 6)),
        static_cast<std::uint8_t>((kBufferFullness & 0x3F) << 2),
    };
    Write(header, sizeof header);
}

bool PatcherAAC::ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length)
{
    const auto h = GetRtpHeaderLength(packet, length);
    if (h == 0)
        return false;
    const auto end = GetPayloadEnd(packet, length, h);
    // Room for the two-byte AU-headers-length; this also keeps the subtractions below from
    // wrapping.
    if (end < h + 2)
        return false;
    const auto bits = U16(packet + h);
    const auto headerBytes = (bits + 7) / 8;
    if (headerBytes > end - h - 2)
        return false;
    const auto* data = packet + h + 2 + headerBytes;
    const auto available = end - h - 2 - headerBytes;
    // The mask skips the MPEG version and CRC bits, so F0, F1, F8 and F9 all match. Tested before
    // CanDescribe, so ADTS passes even without a usable description.
    if (available >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0)
        return true; // ADTS already
    if (!CanDescribe() || bits == 0 || bits % kAuHeaderBits != 0)
        return false;

    // RFC 3640 3.2.1: AU-size and AU-Index (or -delta) of each unit.
    const auto units = bits / kAuHeaderBits;
    const auto* headers = packet + h + 2;
    std::uint64_t sum = 0;
    std::uint64_t largest = 0;
    for (std::uint64_t i = 0; i < units; ++i) {
        const auto size = U16(headers + 2 * i) >> kHbrIndexLength;
        sum += size;
        largest = std::max(largest, size);
    }
    const bool marker = Marker(packet);
    const auto firstSize = U16(headers) >> kHbrIndexLength;
    // In a fragment the AU size is that of the whole unit, so it exceeds the bytes present.
    const bool fragment = units == 1 && firstSize > available;
    // Must be read before the two fields are updated below. A 500-byte unit sent as 300 and 200
    // bytes leaves as 307 and 200, both with AU size 507: only the first part gets the ADTS
    // header, and the marker on the last closes the unit.
    const bool continued = fragment && m_fragmentOpen && firstSize == m_fragmentSize;
    m_fragmentOpen = fragment && !marker;
    m_fragmentSize = fragment ? firstSize : 0;
    if (!fragment && sum > available)
        return false;
    // Each unit gets its own ADTS header, so each one, with that header, must fit the 13-bit lengths.
    if (largest + kAdtsHeaderLength > kMaxAuSize || largest + kAdtsHeaderLength > kAdtsMaxFrameLength)
        return false;

    const auto adtsHeaders = continued ? 0 : units;
    // Bytes after the last whole unit aren't counted and so aren't copied.
    const auto payloadBytes = fragment ? available : sum;
    // The writes below must add up to this length: units of 100 and 200 bytes need h + 2 + 4 + 14
    // + 300.
    AddOutputPacket(h + 2 + headerBytes + adtsHeaders * kAdtsHeaderLength + payloadBytes);
    CopyHeader(packet, h);
    // The AU-headers-length stays valid, since the headers change in value but not in number.
    Write(packet + h, 2);
    for (std::uint64_t i = 0; i < units; ++i) {
        const auto field = U16(headers + 2 * i);
        const auto size = (field >> kHbrIndexLength) + kAdtsHeaderLength;
        // The size goes back into the upper 13 bits above the kept index: 200 becomes 207, written
        // as 06 78 for index 0.
        const std::uint8_t rewritten[] = {static_cast<std::uint8_t>(size >> 5),
                                          static_cast<std::uint8_t>((size << 3) | (field & 7))};
        Write(rewritten, sizeof rewritten);
    }
    const auto* unit = data;
    for (std::uint64_t i = 0; i < units; ++i) {
        const auto size = U16(headers + 2 * i) >> kHbrIndexLength;
        // Even in a first fragment the ADTS length covers the whole unit, not just the bytes in
        // this packet.
        if (!continued)
            WriteAdtsHeader(size + kAdtsHeaderLength);
        const auto n = fragment ? available : size;
        Write(unit, n);
        unit += n;
    }
    return false;
}

} // namespace ONVIF
