// Stamped streams made by the test stamper, certificates made by openssl, and a run of a stream through the stamping
// stream's de-encapsulator and its analyzer, with what came out of it.
#pragma once

#include "support/files.h"
#include "zebmm/media/memory-frame.h"
#include "zebmm/watermark/deencapsulator-watermark.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    bool stamping;
    Bytes packet;
};

struct Stamped {
    std::vector<Record> records;
    std::string facts; // key=value lines
    std::int64_t Fact(const std::string& key) const;
};

// Runs the stamper with these arguments into the folder.
Stamped Stamp(const TempFolder& folder, const std::string& arguments);

struct KeyPair {
    std::string key;   // PEM private key
    Bytes certificate; // DER
};

// A self-signed certificate from `openssl req -x509`; newkey as openssl takes it, such as "rsa:2048".
KeyPair MakeCertificate(const TempFolder& folder, const std::string& name, const std::string& newkey = "rsa:2048");

zebmm::rtp::CertificateMap Certificates(std::initializer_list<Bytes> certificates);

struct IntervalFrame {
    double start;
    double end;
    std::uint32_t state;
    Bytes certificate;
    std::size_t stamping; // index of the stamping packet after which it came
};

struct Run {
    std::vector<zebbase::Time> stampingTimes;
    std::vector<IntervalFrame> intervals;
    std::vector<zebmm::rtp::Watermark> verdicts;   // of each video packet
    std::vector<std::size_t> verdictAfterStamping; // how many stamping packets came before each video packet
    zebbase::Time anchor;                          // the time of the first stamping packet, at its RTP timestamp
    std::int64_t anchorTimestamp = 0;

    std::size_t Signed() const;
    // The stamping stream's time of an RTP timestamp, as an interval frame writes it.
    double DateAt(std::uint32_t timestamp) const;
};

// The RTP timestamps of the stamping packets.
std::vector<std::uint32_t> StampingTimestamps(const std::vector<Record>& records);
// The index in the records of the stamping packet of that index.
std::size_t StampingRecord(const std::vector<Record>& records, std::size_t stamping);

// Feeds the records through one de-encapsulator, judging each video packet as the dispatcher does. With a start, the
// first stamping packet is at that time instead of now.
Run Analyze(const std::vector<Record>& records, const zebmm::rtp::CertificateMap& certificates,
            const zebbase::Time* start = nullptr, zebmm::MemoryFrameFactory* factory = nullptr);

std::string Hex(const std::uint8_t* bytes, std::size_t length);

// The verdict of the last video packet before the stamping packet of that index.
zebmm::rtp::Watermark VerdictBefore(const Run& run, std::size_t stamping);

} // namespace test
