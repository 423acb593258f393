// Builds RTP packets for the payload tests and runs them through a de-encapsulator, collecting its frames.
#pragma once

#include "support/recording-sink.h"
#include "zebmm/media/memory-frame.h"
#include "zebmm/rtp/deencapsulator-base.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

struct PacketFields {
    std::uint16_t seq = 0;
    std::uint32_t timestamp = 0;
    bool marker = false;
    std::uint8_t payloadType = 96;
    std::uint8_t csrcs = 0;
    Bytes extension = {}; // its words after the 4-byte head; a head is written whenever this is set
    bool hasExtension = false;
    std::uint8_t padding = 0; // pad bytes, the count included
};

Bytes MakePacket(const PacketFields& fields, const Bytes& payload);

struct Frame {
    std::shared_ptr<zebmm::EncodedFrame> record;
    Bytes bytes;
};

// Feeds packets into one de-encapsulator and keeps its frames.
class Feeder {
public:
    explicit Feeder(zebmm::rtp::DeencapsulatorBase& deencapsulator) : m_deencapsulator(deencapsulator) {}

    // Sets seq and timestamp from a running count unless the caller gives them.
    bool Feed(const Bytes& payload, bool marker, std::uint32_t timestamp = 0);
    bool FeedPacket(const Bytes& packet);
    void SkipSequenceNumber() { ++m_seq; }
    std::vector<Frame> TakeFrames();

    std::uint16_t m_seq = 1000;

private:
    zebmm::rtp::DeencapsulatorBase& m_deencapsulator;
};

// An aggregation packet: the payload header, then each unit behind its 16-bit size (RFC 6184 5.7.1, RFC 7798 4.4.2).
Bytes Aggregate(Bytes header, std::initializer_list<Bytes> units);

// The NAL units of a frame written behind 4-byte lengths; empty on a malformed frame.
std::vector<Bytes> SplitLengthPrefixed(const Bytes& frame);

// The log records of a test, delivered at once on the thread that logs.
class LogCapture {
public:
    // The records so far that contain the text.
    std::size_t Count(std::string_view text) const;
    bool Has(std::string_view text) const { return Count(text) > 0; }
    std::size_t Total() const { return m_dispatcher.recording->Count(); }

private:
    zebbase::test::InstalledDispatcher m_dispatcher;
};

} // namespace test
