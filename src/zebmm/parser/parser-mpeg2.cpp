/*
 * Scans a picture for start codes and reads the few header fields that the getters return.
 * ParseFrame copies the frame's bytes and hands what follows a start code to ReadHeader, which
 * keeps the fields in members; GetFormat later builds a format from them. Order within the frame
 * matters: the time code of a group of pictures needs the frame rate of a sequence header read
 * before it.
 */
#include "zebmm/parser/parser-mpeg2.h"

#include <vector>

namespace zebmm {
namespace {

constexpr std::uint8_t kPicture = 0x00;
constexpr std::uint8_t kFirstLaterSliceRow = 0x02;
constexpr std::uint8_t kLastSlice = 0xAE;
constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kExtension = 0xB5;
constexpr std::uint8_t kGroupOfPictures = 0xB8;
constexpr std::uint32_t kPictureCodingExtension = 8;
constexpr std::uint32_t kFramePicture = 3;
// Enough bytes after a start code for every field that is read.
constexpr std::size_t kHeaderBytes = 12;

// Bits of a short header, most significant first; beyond its bytes it reads zeros.
class Bits {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    Bits(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    std::uint32_t Read(unsigned n)
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i, ++m_bit) {
            const auto byte = m_bit / 8;
            // Bit 10, for example, lies in byte 1 and is shifted down by 7 - 2 = 5.
            const std::uint32_t bit = byte < m_size ? (m_bytes[byte] >> (7 - m_bit % 8)) & 1 : 0;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_bit = 0;
};

} // namespace

bool ParserMpeg2::ParseFrame(const std::shared_ptr<AppendableEncodedFrame>& frame)
{
    m_frameType = eftUnknown;
    if (!frame || !frame->data)
        return true;
    std::vector<std::uint8_t> bytes(frame->data->GetSize());
    // The read may give fewer bytes than asked for; shrinking to its count keeps the scan off the
    // zero filling.
    bytes.resize(frame->data->CreateReadableStream()->Read(bytes.data(), bytes.size()));
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
            continue;
        const auto value = bytes[i + 3];
        // The wanted headers come before the slices, so the scan ends at a slice of row 2 or later
        // and skips the bulk of the picture. A slice of row 1 passes through ReadHeader without
        // effect.
        if (value >= kFirstLaterSliceRow && value <= kLastSlice)
            break;
        const auto at = i + 4;
        ReadHeader(value, bytes.data() + at, std::min(kHeaderBytes, bytes.size() - at));
        // With the loop's own increment this moves four bytes on, just past the start code.
        i += 3;
    }
    return true;
}

void ParserMpeg2::ReadHeader(std::uint8_t value, const std::uint8_t* bytes, std::size_t size)
{
    Bits bits(bytes, size);
    switch (value) {
    case kPicture: {
        m_temporalReference = bits.Read(10);
        switch (bits.Read(3)) {
        case 1:
            m_frameType = eftI;
            break;
        case 2:
            m_frameType = eftP;
            break;
        case 3:
            m_frameType = eftB;
            break;
        case 4:
            m_frameType = eftUnknown;
            break; // D picture
        default:
            break;
        }
        break;
    }
    case kSequenceHeader: {
        m_width = bits.Read(12);
        m_height = bits.Read(12);
        static const std::uint32_t aspects[][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
        // Other codes leave the earlier ratio, or the zero denominator that makes GetFormat fail.
        if (const auto aspect = bits.Read(4); aspect >= 1 && aspect <= 4) {
            m_aspectNumerator = aspects[aspect][0];
            m_aspectDenominator = aspects[aspect][1];
        }
        static const std::uint32_t rates[][2] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                                 {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
        const auto rate = bits.Read(4);
        // Codes above 8 lie outside the table and give a numerator of 0, as code 0 does; the time
        // code is then not computed.
        m_rateNumerator = rate <= 8 ? rates[rate][0] : 0;
        m_rateDenominator = rate <= 8 ? rates[rate][1] : 1;
        break;
    }
    case kExtension: {
        if (bits.Read(4) == kPictureCodingExtension) {
            // Skips the four 4-bit f_code values and the 2-bit intra_dc_precision to reach
            // picture_structure.
            bits.Read(4 + 14);
            m_fieldPicture = bits.Read(2) != kFramePicture;
        }
        break;
    }
    case kGroupOfPictures: {
        // 6.2.2.6: time_code is drop_frame_flag, hours (5), minutes (6), marker, seconds (6), pictures (6).
        bits.Read(1);
        const auto hours = bits.Read(5), minutes = bits.Read(6);
        bits.Read(1);
        const auto seconds = bits.Read(6), pictures = bits.Read(6);
        // Without a rate the division below would be by zero. At 25/1, a code of 01:00:10 and 5
        // pictures gives 3610.2 seconds.
        if (m_rateNumerator != 0) {
            const double total = hours * 3600.0 + minutes * 60.0 + seconds +
                                 pictures * static_cast<double>(m_rateDenominator) / m_rateNumerator;
            m_timeCode = zebbase::Time::FromSeconds(total);
        }
        break;
    }
    default:
        break;
    }
}

bool ParserMpeg2::GetFormat(VideoFormat& format) const
{
    if (m_aspectDenominator == 0)
        return false;
    format = VideoFormat{};
    format.width = m_width;
    format.height = m_height;
    format.chromaWidth = m_width / 2;
    format.chromaHeight = m_height / 2;
    format.aspectNumerator = m_aspectNumerator;
    format.aspectDenominator = m_aspectDenominator;
    format.interlaced = m_fieldPicture ? 1 : 0;
    return true;
}

} // namespace zebmm
