/*
 * Rebuilds complete JPEG images from RFC 2435 payloads, which carry scan data without the usual
 * JPEG headers. The packet with offset 0 makes AppendPayload write the start of image, any
 * segments from the RTP header extension, and then the headers that the extension did not supply;
 * later packets add only their scan data. Flags set by ParseHeaderExtension tell BuildJpegHeader
 * what to leave out, so the extension must be read first. Quantization tables and the last saved
 * frame header outlive an image, because later images may refer to them.
 */
#include "zebmm/rtp/deencapsulator-jpeg.h"

#include "zebmm/rtp/big-endian.h"

#include <algorithm>
#include <cstring>

namespace zebmm::rtp {
namespace {

constexpr std::uint64_t kMainHeader = 8;
constexpr std::uint64_t kRestartHeader = 4;
constexpr std::uint64_t kTableHeader = 4;
constexpr std::uint32_t kMaxOffset = 0xFFFFFF;
constexpr std::uint32_t kFirstInBandQ = 128;
constexpr std::uint32_t kPerImageQ = 255;
constexpr std::uint8_t kRestartTypes = 0x40;
// Leaves only bits 0 and 6 free, so the accepted types are 0, 1, 64 and 65.
constexpr std::uint8_t kUnknownTypeBits = 0xBE;
constexpr std::uint16_t kReplayProfile = 0xABAC;
constexpr std::uint16_t kJpegProfile = 0xFFD8;
constexpr std::uint64_t kReplayBlock = 16;

// ITU-T T.81 K.1 and K.2, row by row.
constexpr std::uint8_t kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint8_t kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// T.81 Figure A.6: the row-by-row index of each zig-zag position.
constexpr std::uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 K.3: the four default Huffman tables as DHT segments.
constexpr std::uint8_t kHuffmanTables[] = {
    // luminance DC, class 0 table 0
    0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // luminance AC, class 1 table 0
    0xFF, 0xC4, 0x00, 0xB5, 0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11,
    0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23,
    0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A,
    0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73,
    0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95,
    0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF7, 0xF8, 0xF9, 0xFA,
    // chrominance DC, class 0 table 1
    0xFF, 0xC4, 0x00, 0x1F, 0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // chrominance AC, class 1 table 1
    0xFF, 0xC4, 0x00, 0xB5, 0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04,
    0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1,
    0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17,
    0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47,
    0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93,
    0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
    0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5,
    0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF7, 0xF8, 0xF9, 0xFA};
// A DC segment takes 2 + 0x1F = 33 bytes and an AC segment 2 + 0xB5 = 183, so the four add up to 2
// * (33 + 183) = 432.
static_assert(sizeof kHuffmanTables == 432);

constexpr std::uint8_t kScanHeader[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                        0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
constexpr std::uint8_t kStartOfImage[] = {0xFF, 0xD8};

std::uint32_t ReadU24(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

} // namespace

// RFC 2435 3.1: the main header, then the restart marker header (types 64 to 127) and, in the first packet of an image
// with Q of 128 or more, the quantization table header.
struct DeencapsulatorJpeg::Headers {
    std::uint32_t offset = 0;
    std::uint8_t type = 0;
    std::uint32_t q = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Stays 0 when the type announces no restart header, and then no restart interval segment is
    // written.
    std::uint32_t restartInterval = 0;
    // Stays 0 when the packet brings no tables; for Q from 128 to 254 the cached ones are then
    // used.
    std::uint32_t tableLength = 0;
    // Where the bytes after the parsed headers begin. In-band tables come first there, and
    // AppendPayload moves the offset past them to the scan data.
    std::uint64_t dataOffset = 0;
};

DeencapsulatorJpeg::DeencapsulatorJpeg(IEncodedFrameFactory* frameFactory) : DeencapsulatorBase(mstJPEG, frameFactory)
{}

// Scales the standard tables by quality and returns them in zig-zag order, as a DQT segment needs
// them, luminance first and chrominance after it. Q 75 gives scale 50, so the first luminance
// value is (16 * 50 + 50) / 100 = 8. Q 1 gives scale 5000 and 800, clamped to 255; Q 99 gives
// scale 2 and 0, raised to 1 because a quantizer must not be 0.
DeencapsulatorJpeg::Tables DeencapsulatorJpeg::MakeTables(std::uint32_t q)
{
    // RFC 2435 4.2.
    const std::uint32_t factor = std::clamp<std::uint32_t>(q, 1, 99);
    const std::uint32_t scale = factor < 50 ? 5000 / factor : 200 - 2 * factor;
    Tables tables{};
    for (std::size_t i = 0; i < kTableBytes; ++i) {
        const auto natural = kZigZag[i];
        tables[i] =
            static_cast<std::uint8_t>(std::clamp<std::uint32_t>((kLuminance[natural] * scale + 50) / 100, 1, 255));
        tables[kTableBytes + i] =
            static_cast<std::uint8_t>(std::clamp<std::uint32_t>((kChrominance[natural] * scale + 50) / 100, 1, 255));
    }
    return tables;
}

// The 24-bit fragment offset follows the first byte; 0 marks the beginning of an image.
bool DeencapsulatorJpeg::IsFrameStart(const RtpPacket& packet)
{
    return packet.MediaLength() >= 4 && ReadU24(packet.Media() + 1) == 0;
}

// A JPEG image is decodable without any other, so its type is known before its data.
void DeencapsulatorJpeg::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftI, verdict);
}

// Leaves the saved segments and the table cache alone, since they serve later images.
void DeencapsulatorJpeg::ClearImageState()
{
    m_sofFromExtension = m_sosFromExtension = m_driFromExtension = false;
    m_dhtFromExtension = 0;
}

// Checks the remaining length before each optional header, so n - h.dataOffset cannot wrap. On
// false, h may be partly filled.
bool DeencapsulatorJpeg::ParseJpegHeaders(const std::uint8_t* p, std::uint64_t n, Headers& h) const
{
    if (n < kMainHeader)
        return false;
    h.offset = ReadU24(p + 1);
    h.type = p[4];
    h.q = p[5];
    // Sizes come in units of 8 pixels: 240 means 1920, and the largest is 255 * 8 = 2040. Larger
    // images send 0 for both and rely on a frame header from the extension.
    h.width = p[6] * 8u;
    h.height = p[7] * 8u;
    if ((h.type & kUnknownTypeBits) || h.offset + n > kMaxOffset)
        return false;
    h.dataOffset = kMainHeader;
    if (h.type & kRestartTypes) {
        if (n - h.dataOffset < kRestartHeader)
            return false;
        // Only the interval is used; the last two bytes of the restart header are skipped.
        h.restartInterval = ReadU16(p + h.dataOffset);
        h.dataOffset += kRestartHeader;
    }
    // Only the first packet of an image carries the table header. In later ones the scan data
    // follows at once.
    if (h.q >= kFirstInBandQ && h.offset == 0) {
        if (n - h.dataOffset < kTableHeader)
            return false;
        const auto* t = p + h.dataOffset;
        h.tableLength = ReadU16(t + 2);
        h.dataOffset += kTableHeader;
        // A precision bit set for either table means 16-bit values, which the 64-byte tables
        // cannot hold.
        if (h.tableLength > n - h.dataOffset || (t[1] & 3))
            return false;
        // Either both tables come or one for all components. An empty length refers to tables sent
        // earlier, which Q 255 rules out because its tables belong to one image.
        const bool knownLength = h.tableLength == 2 * kTableBytes || h.tableLength == kTableBytes;
        if (!knownLength && !(h.tableLength == 0 && h.q < kPerImageQ))
            return false;
    }
    return true;
}

bool DeencapsulatorJpeg::AppendSegment(const std::uint8_t* segment, std::uint64_t length)
{
    return Append(segment, length);
}

// Copies the JPEG segments found in the extension into the frame and records which kinds came. An
// unknown profile or a segment that overruns the extension ends the walk; segments already copied
// stay.
void DeencapsulatorJpeg::ParseHeaderExtension(const std::uint8_t* e, std::uint64_t length)
{
    std::uint64_t base = 0;
    if (length < 4)
        return;
    if (ReadU16(e) == kReplayProfile) {
        if (length < kReplayBlock + 4)
            return;
        // The JPEG block may sit behind another one of 16 bytes, so its own 4-byte header is
        // looked for after that.
        base = kReplayBlock;
    }
    if (ReadU16(e + base) != kJpegProfile)
        return;
    std::uint64_t at = base + 4;
    // at never exceeds length: it starts at base + 4, which the checks above cover, and moves only
    // over bytes known to be there. The unsigned subtraction therefore cannot wrap.
    while (length - at >= 4) {
        const auto marker = ReadU16(e + at);
        // The length field counts itself but not the marker, so a field of 17 makes a segment of
        // 19 bytes.
        const std::uint64_t size = ReadU16(e + at + 2) + 2u;
        if (size > length - at)
            return;
        const auto* segment = e + at;
        auto save = [&](Segment& saved) {
            // A segment too big for the buffer is not kept, and an earlier saved one stays in
            // place.
            if (size <= saved.bytes.size()) {
                std::memcpy(saved.bytes.data(), segment, size);
                saved.length = static_cast<std::uint32_t>(size);
            }
        };
        switch (marker) {
        case 0xFFC0:
            m_sofFromExtension = true;
            // Kept beyond this image, for later ones that send a size of 0 without a frame header
            // of their own.
            save(m_savedSof);
            AppendSegment(segment, size);
            break;
        case 0xFFC4:
            ++m_dhtFromExtension;
            AppendSegment(segment, size);
            break;
        case 0xFFDA:
            m_sosFromExtension = true;
            // Only saved here: scan data must follow the scan header directly, so AppendPayload
            // writes it after the remaining headers.
            save(m_savedSos);
            break;
        case 0xFFDD:
            m_driFromExtension = true;
            AppendSegment(segment, size);
            break;
        default:
            AppendSegment(segment, size);
        }
        at += size;
        // Skips padding up to the next marker, an 0xFF followed by another value. From FF FF FF C4
        // it moves on two bytes and stops at FF C4.
        while (length - at >= 2 && !(e[at] == 0xFF && e[at + 1] != 0xFF))
            ++at;
    }
}

// Fills m_header from the start and returns the bytes used; tables must hold both tables. The
// writes are not bounded here, so m_header has to fit the longest result: 138 bytes of
// quantization tables, 6 of restart interval, 19 of frame header or the saved one, 432 of Huffman
// tables and 14 of scan header, 609 with the built frame header.
std::uint64_t DeencapsulatorJpeg::BuildJpegHeader(const Headers& h, const std::uint8_t* tables)
{
    std::uint64_t n = 0;
    auto put = [&](std::initializer_list<std::uint8_t> bytes) {
        for (auto b : bytes)
            m_header[n++] = b;
    };
    auto copy = [&](const std::uint8_t* bytes, std::size_t size) {
        std::memcpy(m_header.data() + n, bytes, size);
        n += size;
    };
    // The segment length 0x43 is 67: two length bytes, one table id and 64 values.
    put({0xFF, 0xDB, 0x00, 0x43, 0x00});
    copy(tables, kTableBytes);
    put({0xFF, 0xDB, 0x00, 0x43, 0x01});
    copy(tables + kTableBytes, kTableBytes);
    if (!m_driFromExtension && h.restartInterval != 0)
        put({0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(h.restartInterval >> 8),
             static_cast<std::uint8_t>(h.restartInterval)});
    if (!m_sofFromExtension) {
        if (h.width == 0 && h.height == 0) {
            // AppendPayload has already made sure that a saved frame header exists in this case.
            copy(m_savedSof.bytes.data(), m_savedSof.length);
        } else {
            // Type bit 0 selects the luminance sampling: set, chrominance is halved in both
            // directions; clear, only horizontally.
            const std::uint8_t sampling = (h.type & 1) ? 0x22 : 0x21;
            put({0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(h.height >> 8),
                 static_cast<std::uint8_t>(h.height), static_cast<std::uint8_t>(h.width >> 8),
                 static_cast<std::uint8_t>(h.width), 0x03, 0x01, sampling, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
        }
    }
    // One Huffman segment from the extension is enough to leave out all four defaults.
    if (m_dhtFromExtension == 0)
        copy(kHuffmanTables, sizeof kHuffmanTables);
    if (!m_sosFromExtension)
        copy(kScanHeader, sizeof kScanHeader);
    return n;
}

// Returns false when the packet cannot be used, and ProcessRtpPacket then drops the frame,
// including whatever was written before the failure.
bool DeencapsulatorJpeg::AppendPayload(const RtpPacket& packet)
{
    const auto* p = packet.Media();
    const auto n = packet.MediaLength();
    Headers h;
    if (!m_currentFrame || !ParseJpegHeaders(p, n, h))
        return false;
    if (h.offset != 0) {
        // A piece of an image whose beginning never came.
        if (m_currentFrame->len == 0)
            return false;
        return Append(p + h.dataOffset, n - h.dataOffset);
    }

    // The flags of the previous image may still be set if its marker packet was lost.
    ClearImageState();
    Tables perImage{};
    const std::uint8_t* tables = nullptr;
    // Tables for Q below 128 follow from Q alone, so they are computed once on first use and then
    // reused.
    if (h.q < kFirstInBandQ) {
        if (!m_cached[h.q]) {
            m_tableCache[h.q] = MakeTables(h.q);
            m_cached[h.q] = true;
        }
        tables = m_tableCache[h.q].data();
    } else if (h.tableLength != 0) {
        // In-band tables stay as received; 64 bytes serve both components.
        auto& target = h.q == kPerImageQ ? perImage : m_tableCache[h.q];
        std::memcpy(target.data(), p + h.dataOffset, h.tableLength);
        // Duplicates the single table, because BuildJpegHeader reads two.
        if (h.tableLength == kTableBytes)
            std::memcpy(target.data() + kTableBytes, p + h.dataOffset, kTableBytes);
        h.dataOffset += h.tableLength;
        if (h.q != kPerImageQ)
            m_cached[h.q] = true;
        tables = target.data();
    } else if (m_cached[h.q]) {
        tables = m_tableCache[h.q].data();
    }

    // The start of image must be the first bytes of the frame, before any segment the extension
    // adds.
    if (!Append(kStartOfImage, sizeof kStartOfImage))
        return false;
    if (packet.m_extension)
        ParseHeaderExtension(packet.m_extension, packet.m_extensionLength);
    // With no size in the packet and no frame header from this or an earlier extension, the image
    // dimensions are unknown.
    if (h.width == 0 && h.height == 0 && m_savedSof.length == 0 && !m_sofFromExtension)
        return false;
    // Reached with null when the packet refers to tables for a Q that none have been received for.
    if (!tables)
        return false;
    // Runs after ParseHeaderExtension, whose flags decide which headers are added here.
    const auto headerLength = BuildJpegHeader(h, tables);
    if (!Append(m_header.data(), headerLength))
        return false;
    if (m_sosFromExtension && m_savedSos.length && !Append(m_savedSos.bytes.data(), m_savedSos.length))
        return false;
    return Append(p + h.dataOffset, n - h.dataOffset);
}

// Returns true for any packet that is not null, even when its frame was dropped.
bool DeencapsulatorJpeg::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!packet)
        return false;
    const bool wellFormed = BeginPacket(*packet, verdict);
    if (wellFormed && !m_discard && !AppendPayload(*packet))
        DropFrame();
    if (packet->GetMarker()) {
        // Images do not depend on each other, so all get the same priority.
        if (m_currentFrame)
            m_currentFrame->prio = 3;
        PostProcessFrame(m_currentFrame, *packet);
        ClearImageState();
    }
    return true;
}

} // namespace zebmm::rtp
