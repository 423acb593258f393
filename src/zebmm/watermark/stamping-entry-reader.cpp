/*
 * Walks the entries of a stamping payload in place and decodes the big-endian fields of their
 * heads. Next hands out an entry once its whole length is known to lie in the payload, and the
 * accessors rely on that.
 */
#include "zebmm/watermark/stamping-entry-reader.h"

#include "zebmm/rtp/big-endian.h"

namespace zebmm::rtp {

std::uint16_t StampingEntry::HashAlgorithm() const
{
    return ReadU16(bytes + 4);
}

std::uint16_t StampingEntry::SignatureAlgorithm() const
{
    return ReadU16(bytes + 6);
}

std::uint32_t StampingEntry::Flags() const
{
    return ReadU32(bytes + 8);
}

std::uint32_t StampingEntry::SequenceNumber() const
{
    return ReadU32(bytes + 12);
}

bool StampingEntryReader::Next(StampingEntry& entry)
{
    // The test for a minimum length comes first, as the subtraction would wrap for a payload
    // shorter than one head.
    if (m_malformed || !m_payload || m_length < StampingEntry::kHeadLength ||
        m_offset > m_length - StampingEntry::kHeadLength)
        return false;
    const std::uint8_t* head = m_payload + m_offset;
    const std::uint16_t length = ReadU16(head + 2);
    // The lower bound makes each step advance and keeps DataLength from wrapping. In a payload of
    // 40 bytes, a first entry of 24 leaves 16, so a second entry that claims 20 is malformed.
    if (length < StampingEntry::kHeadLength || length > m_length - m_offset) {
        m_malformed = true;
        return false;
    }
    entry = {head, m_offset, ReadU16(head), length};
    m_offset += length;
    return true;
}

} // namespace zebmm::rtp
