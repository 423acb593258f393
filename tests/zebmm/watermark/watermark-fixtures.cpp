/*
 * Turns the stamper's output file into records and plays them in order through one
 * de-encapsulator, collecting verdicts and interval frames. Stamp and MakeCertificate work through
 * the shell in a temporary folder, and Analyze takes the resulting packets and DER certificates.
 * What ties the results together is the count of stamping packets processed so far: each video
 * verdict and each interval is filed under it, and VerdictBefore searches by it. Times are all
 * reckoned from the anchor that Analyze reads after the first stamping packet.
 */
#include "watermark-fixtures.h"

#include "support/process.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace test {

// The key must stand at the start of a line and be followed by "=", so "end-ts" does not match a
// line "genuine-end-ts=5". The first matching line wins, and a missing key throws.
std::int64_t Stamped::Fact(const std::string& key) const
{
    std::istringstream lines(facts);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    throw std::runtime_error("the stamper gave no " + key);
}

// The arguments go into the shell command as they are, so the caller quotes paths in them. Each
// call writes the same file name in the folder, and the records are read into memory before
// returning, so a later call does not disturb an earlier result.
Stamped Stamp(const TempFolder& folder, const std::string& arguments)
{
    const auto out = folder.Path("stream.bin");
    Stamped stamped;
    stamped.facts =
        Shell("cd " + Quoted(folder.Path()) + " && " + Python + " " +
              Quoted(ProjectPath("tests/zebmm/watermark/stamper.py")) + " " + Quoted(out) + " " + arguments);
    const auto bytes = ReadFile(out);
    // A record is a kind byte, 1 for stamping, a big-endian 32-bit length and the packet. With a
    // length of 100 at offset 0, the next record starts at 105.
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::size_t n = (std::size_t{p[1]} << 24) | (p[2] << 16) | (p[3] << 8) | p[4];
        stamped.records.push_back({p[0] == 1, Bytes(p + 5, p + 5 + n)});
        at += 5 + n;
    }
    return stamped;
}

// The key is returned as the path of its PEM file, the certificate as its DER bytes. The name
// serves as file stem and as an unquoted part of the command, so it must be a plain word, and
// different within one folder for each pair.
KeyPair MakeCertificate(const TempFolder& folder, const std::string& name, const std::string& newkey)
{
    const auto key = folder.Path(name + ".pem"), pem = folder.Path(name + ".crt"), der = folder.Path(name + ".der");
    Shell("openssl req -x509 -newkey " + newkey + " -nodes -subj /CN=" + name + " -days 2 -keyout " + Quoted(key) +
          " -out " + Quoted(pem) + " 2>/dev/null && openssl x509 -in " + Quoted(pem) + " -outform DER -out " +
          Quoted(der));
    const auto bytes = ReadFile(der);
    return {key, Bytes(bytes.begin(), bytes.end())};
}

// Keys count up from 0 in list order; an empty list gives an empty map, which stands for having no
// certificate.
zebmm::rtp::CertificateMap Certificates(std::initializer_list<Bytes> certificates)
{
    zebmm::rtp::CertificateMap map;
    std::int64_t from = 0;
    for (const auto& certificate : certificates)
        map[from++] = std::make_shared<Bytes>(certificate);
    return map;
}

namespace {

template <typename T>
T Little(const Bytes& bytes, std::size_t at)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= std::uint64_t{bytes.at(at + i)} << (8 * i);
    T value;
    // For a four-byte type this copies the first half of the 64 bits, which holds the value on a
    // little-endian host.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

std::size_t Run::Signed() const
{
    std::size_t count = 0;
    for (const auto& interval : intervals)
        count += interval.state == 4;
    return count;
}

// The difference is signed, so a timestamp before the anchor gives an earlier time: with the
// anchor at 1000, 4000 lies 3000 ticks after it and 400 lies 600 before. It does not account for
// timestamps that wrap.
double Run::DateAt(std::uint32_t timestamp) const
{
    zebbase::Time time = anchor;
    time.ticks += static_cast<std::int64_t>(timestamp) - anchorTimestamp;
    return time.ToDATE();
}

std::vector<std::uint32_t> StampingTimestamps(const std::vector<Record>& records)
{
    std::vector<std::uint32_t> timestamps;
    for (const auto& record : records) {
        if (record.stamping) {
            const auto* p = record.packet.data();
            timestamps.push_back(std::uint32_t{p[4]} << 24 | p[5] << 16 | p[6] << 8 | p[7]);
        }
    }
    return timestamps;
}

// The count goes down only at stamping records, because the && skips it for video. For index 2 it
// passes two stamping records and returns the position of the third.
std::size_t StampingRecord(const std::vector<Record>& records, std::size_t stamping)
{
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].stamping && stamping-- == 0)
            return i;
    throw std::out_of_range("no such stamping packet");
}

Run Analyze(const std::vector<Record>& records, const zebmm::rtp::CertificateMap& certificates,
            const zebbase::Time* start, zebmm::MemoryFrameFactory* factory)
{
    using namespace zebmm::rtp;
    zebmm::MemoryFrameFactory ownFactory;
    DeencapsulatorWatermark stamping(factory ? factory : &ownFactory, 1, certificates, 0, nullptr);
    if (start)
        stamping.SetClockReference(*start, StampingTimestamps(records).at(0), 100);
    Run run;
    for (const auto& record : records) {
        RtpPacket packet;
        packet.Set(record.packet.data(), record.packet.size());
        if (!record.stamping) {
            run.verdicts.push_back(stamping.GetAnalyzer()->CheckRtpPacket(&packet, stamping.VideoCheckTime()));
            run.verdictAfterStamping.push_back(run.stampingTimes.size());
            continue;
        }
        stamping.ProcessRtpPacket(&packet, Watermark::NotSet);
        // The reference is read only once the first stamping packet has been processed; all later
        // times are offsets from it.
        if (run.stampingTimes.empty()) {
            const auto reference = stamping.GetClockReference();
            run.anchor = reference.time;
            run.anchorTimestamp = reference.timestamp;
        }
        zebbase::Time time = run.anchor;
        time.ticks += static_cast<std::int64_t>(packet.GetTimestamp()) - run.anchorTimestamp;
        run.stampingTimes.push_back(time);
        std::shared_ptr<zebmm::EncodedFrame> frame;
        // Drained after each stamping packet, and after its time was stored, so that size() - 1 is
        // the index of the packet that brought the frame.
        while (stamping.GetFrame(frame)) {
            const auto bytes = zebmm::ReadFrameBytes(*frame);
            if (bytes.size() < 28 || frame->mst != zebmm::mstAuthenticityInfo || frame->type != zebmm::eftMeta)
                throw std::runtime_error("malformed interval frame");
            IntervalFrame interval{Little<double>(bytes, 0),
                                   Little<double>(bytes, 8),
                                   Little<std::uint32_t>(bytes, 16),
                                   {},
                                   run.stampingTimes.size() - 1};
            const auto length = Little<std::uint32_t>(bytes, 24);
            // The field at 20 must be 1 with a certificate and 0 without, and the frame must end
            // with it: 800 certificate bytes need exactly 828.
            if (Little<std::uint32_t>(bytes, 20) != (length ? 1u : 0u) || bytes.size() != 28 + length)
                throw std::runtime_error("malformed certificate in an interval frame");
            interval.certificate.assign(bytes.begin() + 28, bytes.end());
            run.intervals.push_back(interval);
        }
    }
    return run;
}

std::string Hex(const std::uint8_t* bytes, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

// Video before stamping packet 6 has at most six stamping packets ahead of it. The backward search
// therefore falls back to an older verdict when no video lies directly before that packet, and
// gives NotSet when there is none at all.
zebmm::rtp::Watermark VerdictBefore(const Run& run, std::size_t stamping)
{
    for (std::size_t i = run.verdicts.size(); i-- > 0;)
        if (run.verdictAfterStamping[i] <= stamping)
            return run.verdicts[i];
    return zebmm::rtp::Watermark::NotSet;
}

} // namespace test
