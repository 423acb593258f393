/*
 * Holds what the codec patchers share: RTP header and padding arithmetic, the building of output
 * packets, the splitting of fmtp text and the marker bookkeeping. A patcher measures the header
 * first and the payload end second; the small byte helpers index the packet without a length
 * check, so they depend on that order. Output goes into the last packet of m_outputPackets at
 * m_writePosition, which AddOutputPacket resets, so one packet has to be filled before the next is
 * added.
 */
#include "onvif/rtppatchers/patcher-base.h"

#include "zebbase/log/log-statement.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ONVIF {
namespace {

constexpr std::uint64_t kFixedHeader = 12;
constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kMarkerBit = 0x80;

} // namespace

void PatcherBase::SetFmtp(const std::string& fmtp)
{
    // The flag tells an empty first text from no text yet. Skipping a known text also protects
    // state: the H.264 and H.265 patchers store the SDP's parameter sets in ParseFMTP, and parsing
    // again would overwrite newer sets taken from the stream.
    if (m_fmtpParsed && fmtp == m_parsedFmtp)
        return;
    m_parsedFmtp = fmtp;
    m_fmtpParsed = true;
    ParseFMTP(fmtp);
}

std::uint64_t PatcherBase::GetRtpHeaderLength(const std::uint8_t* p, std::uint64_t length)
{
    if (!p || length < kFixedHeader)
        return 0;
    // The low four bits count CSRC entries of 4 bytes: a count of 2 gives 12 + 8 = 20.
    std::uint64_t h = kFixedHeader + 4 * (p[0] & 0x0F);
    if (h > length)
        return 0;
    if (!(p[0] & kExtensionBit))
        return h;
    if (length - h < 4)
        return 0;
    // The extension's length field counts 32-bit words after its own 4-byte header: from h = 20, a
    // length of 3 gives 20 + 4 + 12 = 36.
    h += 4 + 4 * ((std::uint64_t{p[h + 2]} << 8) | p[h + 3]);
    return h > length ? 0 : h;
}

std::uint64_t PatcherBase::GetPayloadEnd(const std::uint8_t* p, std::uint64_t length, std::uint64_t h)
{
    if (!(p[0] & kPaddingBit))
        return length;
    // The last byte counts the padding including itself: 100 bytes ending in 4 have their payload
    // end at 96. Padding that fills the whole payload returns h, so callers must also check for an
    // empty payload.
    const std::uint64_t padding = length > h ? p[length - 1] : 0;
    if (padding == 0 || padding > length - h)
        return 0;
    return length - padding;
}

void PatcherBase::AddOutputPacket(std::uint64_t size)
{
    m_outputPackets.emplace_back(size, 0);
    m_writePosition = 0;
}

void PatcherBase::Write(const std::uint8_t* bytes, std::uint64_t size)
{
    auto& packet = m_outputPackets.back();
    // Bytes beyond the size given to AddOutputPacket are dropped, not appended.
    const auto n = std::min<std::uint64_t>(size, packet.size() - m_writePosition);
    if (n > 0)
        std::memcpy(packet.data() + m_writePosition, bytes, n);
    m_writePosition += n;
}

void PatcherBase::CopyHeader(const std::uint8_t* packet, std::uint64_t headerLength)
{
    Write(packet, headerLength);
    // The copy carries no padding; with the bit left set, a receiver would read the unit's last
    // byte as a pad count.
    m_outputPackets.back()[0] &= static_cast<std::uint8_t>(~kPaddingBit);
}

void PatcherBase::InsertPacket(const std::uint8_t* packet, std::uint64_t h, const Packet& unit,
                               std::uint16_t& sequenceOffset)
{
    AddOutputPacket(h + unit.size());
    CopyHeader(packet, h);
    Write(unit.data(), unit.size());
    auto& made = m_outputPackets.back();
    ClearMarker(made.data());
    // For packet 1000 and offset 0, an SPS and a PPS get 1000 and 1001, and the offset of 2 then
    // makes the packet itself 1002. The caller must renumber the packet after the last insertion,
    // because its received number is read here.
    SetSequenceNumber(made.data(), static_cast<std::uint16_t>(SequenceNumber(packet) + sequenceOffset));
    ++sequenceOffset;
    ZEBBASE_LOG(0, "Added additional packet of length " << h + unit.size());
}

std::vector<std::pair<std::string, std::string>> SplitFmtp(const std::string& fmtp)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string text;
    for (const char c : fmtp) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            text += c;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const auto item = text.substr(at, end - at);
        at = end + 1;
        // Only the first "=" separates, so the "=" padding of a base64 value stays in the value.
        const auto equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        auto key = item.substr(0, equals);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        pairs.emplace_back(std::move(key), item.substr(equals + 1));
    }
    return pairs;
}

std::vector<std::uint8_t> AddEmulationPrevention(const std::vector<std::uint8_t>& unit)
{
    std::vector<std::uint8_t> out;
    out.reserve(unit.size() + unit.size() / 2);
    std::size_t zeros = 0;
    for (const auto byte : unit) {
        // 00 00 01 becomes 00 00 03 01. The count restarts after the inserted byte, so four zeros
        // become 00 00 03 00 00.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::uint16_t SequenceNumber(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[2] << 8) | p[3]);
}

void SetSequenceNumber(std::uint8_t* p, std::uint16_t value)
{
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t Timestamp(const std::uint8_t* p)
{
    return (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
}

bool Marker(const std::uint8_t* p)
{
    return p[1] & kMarkerBit;
}

void ClearMarker(std::uint8_t* p)
{
    p[1] &= static_cast<std::uint8_t>(~kMarkerBit);
}

void MarkerKeeper::SlicePassed(const std::uint8_t* packet)
{
    m_slicePassed = true;
    m_sliceTimestamp = Timestamp(packet);
}

void MarkerKeeper::ClearUnlessPictureEnds(std::uint8_t* packet) const
{
    if (!(m_slicePassed && m_sliceTimestamp == Timestamp(packet)))
        ClearMarker(packet);
}

void MarkerKeeper::Passed(const std::uint8_t* packet)
{
    // A marker ends the picture, so this has to run after the decision whether the packet keeps
    // its marker.
    if (Marker(packet))
        m_slicePassed = false;
}

} // namespace ONVIF
