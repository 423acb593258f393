// The entries of a stamping packet: the RTP packets of payload type 97 with which a camera stamps its video stream.
// Its payload is a run of tagged entries, each a 16-byte head (big-endian) and its data:
//
//     0 tag   2 length (of the whole entry)   4 hash algorithm   6 signature algorithm   8 flags   12 sequence number
//
// The legacy checksum entry carries its checksum at offset 8 instead. One bounded reader walks every entry for the
// analyzer and both calculators. Plain functions on bytes that the caller keeps alive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zebmm::rtp {

enum StampingTag : std::uint16_t {
    tagLegacyChecksum = 0x100,
    tagHash = 0x103,
    tagSignature = 0x104,
    tagStartHash = 0x106,
};

struct StampingEntry {
    static constexpr std::size_t kHeadLength = 16;

    const std::uint8_t* bytes; // the whole entry
    std::size_t offset;        // in the payload
    std::uint16_t tag;
    std::uint16_t length;

    std::uint16_t HashAlgorithm() const;
    std::uint16_t SignatureAlgorithm() const;
    std::uint32_t Flags() const;
    std::uint32_t Checksum() const { return Flags(); } // the legacy entry's field at offset 8
    std::uint32_t SequenceNumber() const;
    const std::uint8_t* Data() const { return bytes + kHeadLength; }
    std::size_t DataLength() const { return length - kHeadLength; }
};

// Entries are read while a whole head remains; fewer bytes after the last entry are ignored. An entry shorter than
// its head or reaching past the payload ends the walk and makes the packet malformed.
class StampingEntryReader {
public:
    StampingEntryReader(const std::uint8_t* payload, std::size_t length) : m_payload(payload), m_length(length) {}

    // False at the end of the entries, or at a malformed one.
    bool Next(StampingEntry& entry);
    bool Malformed() const { return m_malformed; }

private:
    const std::uint8_t* m_payload;
    std::size_t m_length;
    std::size_t m_offset = 0;
    bool m_malformed = false;
};

} // namespace zebmm::rtp
