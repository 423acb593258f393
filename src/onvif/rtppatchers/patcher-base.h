// The RTP patchers repair the packets of one medium before they become frames: a patcher sees each packet as raw
// bytes, may rewrite it in place (never changing its length), may add packets that go before it, and says whether the
// packet itself goes on. The streaming client owns one patcher of each kind and calls it from the thread that handles
// the packet, under its own mutex; a patcher has no lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ONVIF {

class PatcherBase {
public:
    using Packet = std::vector<std::uint8_t>;

    virtual ~PatcherBase() = default;
    virtual void SetFBMD(const std::vector<std::uint8_t>& /*metadata*/) {}
    // The text after the payload type of the medium's a=fmtp attribute, before every packet; it is parsed whenever it
    // differs from the text parsed last.
    virtual void SetFmtp(const std::string& fmtp);
    // True when the packet itself is to be passed on, after the output packets.
    virtual bool ProcessRtpPacket(std::uint8_t* packet, std::uint64_t length) = 0;
    // The packets made by the last call; the caller moves them out and clears the list.
    virtual std::vector<Packet>& GetOutputPackets() { return m_outputPackets; }

    // RFC 3550 5.1 and 5.3.1: the bytes before the payload, or 0 when the header does not fit.
    static std::uint64_t GetRtpHeaderLength(const std::uint8_t* packet, std::uint64_t length);
    // The payload's end without RTP padding, or 0 when the pad count is 0 or beyond the payload.
    static std::uint64_t GetPayloadEnd(const std::uint8_t* packet, std::uint64_t length, std::uint64_t headerLength);

protected:
    // What a patcher reads of the format parameters, once per new text.
    virtual void ParseFMTP(const std::string& fmtp) = 0;

    // Appends a packet of size zero bytes; Write copies into it from the write position on.
    void AddOutputPacket(std::uint64_t size);
    void Write(const std::uint8_t* bytes, std::uint64_t size);
    // Appends a single NAL unit packet of the unit with the current packet's header, marker clear, numbered before it
    // (its sequence number plus the offset, which then grows by one).
    void InsertPacket(const std::uint8_t* packet, std::uint64_t headerLength, const Packet& unit,
                      std::uint16_t& sequenceOffset);
    // The last output packet is a copy of the current packet's header, with the P bit clear.
    void CopyHeader(const std::uint8_t* packet, std::uint64_t headerLength);

    std::vector<Packet> m_outputPackets;
    std::uint64_t m_writePosition = 0;

private:
    std::string m_parsedFmtp;
    bool m_fmtpParsed = false;
};

// "key=value" pairs of an fmtp text separated by ";", with the spaces removed; keys lower case.
std::vector<std::pair<std::string, std::string>> SplitFmtp(const std::string& fmtp);

// H.264 7.4.1 and H.265 7.4.2: an emulation prevention byte before every byte of 0 to 3 that follows two zeros.
std::vector<std::uint8_t> AddEmulationPrevention(const std::vector<std::uint8_t>& unit);

// Sequence number and marker bit of a packet whose header was checked.
std::uint16_t SequenceNumber(const std::uint8_t* packet);
void SetSequenceNumber(std::uint8_t* packet, std::uint16_t value);
std::uint32_t Timestamp(const std::uint8_t* packet);
bool Marker(const std::uint8_t* packet);
void ClearMarker(std::uint8_t* packet);

// Keeps the marker of a packet without a slice when a slice of the same picture (same RTP timestamp) has passed since
// the last marker, so that a picture ending in a suffix SEI or filler still ends.
class MarkerKeeper {
public:
    void SlicePassed(const std::uint8_t* packet);
    // Clears the marker unless it ends a picture whose slices passed.
    void ClearUnlessPictureEnds(std::uint8_t* packet) const;
    void Passed(const std::uint8_t* packet);

private:
    bool m_slicePassed = false;
    std::uint32_t m_sliceTimestamp = 0;
};

} // namespace ONVIF
