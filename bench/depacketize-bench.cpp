// Times de-encapsulating one H.264 stream into frames against only copying the same payloads into frames of the same
// factory, in the same run, best of several rounds, and prints "depacketize/copy: <ratio>".

#include "zebmm/media/memory-frame.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zebmm::rtp::RtpPacket;

// This is more than the 65,536 values of a 16-bit sequence number, so the stream passes the wrap
// from 65535 to 0 once.
constexpr std::size_t kPackets = 100'000;
constexpr std::size_t kFuPayload = 1200;
constexpr int kRounds = 7;

// An H.264 stream in the packetization of RFC 6184: each second an IDR picture after a STAP-A of SPS and PPS, then P
// pictures, large units in FU-A fragments and small ones as single NAL unit packets.
class StreamMaker {
public:
    std::vector<Bytes> Make()
    {
        // The count is tested between pictures only, so the last picture is whole, ends with a
        // marker and may carry the total a little past kPackets.
        for (unsigned picture = 0; m_packets.size() < kPackets; ++picture) {
            const bool idr = picture % 25 == 0;
            // The marker stays off because the IDR unit follows with the same timestamp and closes
            // the picture. Copy therefore puts both in one frame.
            if (idr)
                Add({0x18, 0, 9, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0, 4, 0x68, 0xCE, 0x3C, 0x80},
                    false);
            // The IDR test comes first, as picture 25 is also a multiple of 5. Picture 5 has 900
            // bytes and fits one packet; picture 12 has 5000 + 37 * 1 = 5037 and is fragmented.
            const std::size_t size = idr ? 60'000 : (picture % 5 == 0 ? 900 : 5'000 + 37 * (picture % 11));
            Unit(idr ? 0x65 : 0x41, size);
            m_timestamp += 3600;
        }
        return std::move(m_packets);
    }

private:
    // The size counts the header byte and must be at least 2, since the first two bytes are
    // written unconditionally.
    void Unit(std::uint8_t header, std::size_t size)
    {
        Bytes unit(size);
        // Neighbouring filler bytes differ by 131 modulo 256, so no pair of zeros arises that
        // could look like part of a start code.
        for (std::size_t i = 0; i < size; ++i)
            unit[i] = static_cast<std::uint8_t>(i * 131 + 7);
        unit[0] = header;
        unit[1] = 0x88; // first_mb_in_slice 0, slice_type 7 (I) or 5 (P)
        if (size <= kFuPayload) {
            Add(unit, true);
            return;
        }
        // Starts at 1 because the header byte isn't sent itself: its bits are split over the two
        // bytes before each fragment. A unit of 5037 bytes leaves 5036, sent as four fragments of
        // 1200 and one of 236.
        for (std::size_t at = 1; at < size; at += kFuPayload) {
            const auto n = std::min(kFuPayload, size - at);
            // Header 0x65 gives 0x7C and 0x05; the second byte becomes 0x85 in the first fragment
            // and 0x45 in the last.
            Bytes payload = {static_cast<std::uint8_t>((header & 0xE0) | 28), static_cast<std::uint8_t>(header & 0x1F)};
            if (at == 1)
                payload[1] |= 0x80;
            const bool last = at + n == size;
            if (last)
                payload[1] |= 0x40;
            payload.insert(payload.end(), unit.begin() + static_cast<std::ptrdiff_t>(at),
                           unit.begin() + static_cast<std::ptrdiff_t>(at + n));
            Add(payload, last);
        }
    }

    void Add(const Bytes& payload, bool marker)
    {
        Bytes p = {0x80,
                   static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                   static_cast<std::uint8_t>(m_seq >> 8),
                   static_cast<std::uint8_t>(m_seq),
                   static_cast<std::uint8_t>(m_timestamp >> 24),
                   static_cast<std::uint8_t>(m_timestamp >> 16),
                   static_cast<std::uint8_t>(m_timestamp >> 8),
                   static_cast<std::uint8_t>(m_timestamp),
                   1,
                   2,
                   3,
                   4};
        p.insert(p.end(), payload.begin(), payload.end());
        m_packets.push_back(std::move(p));
        ++m_seq;
    }

    std::vector<Bytes> m_packets;
    std::uint16_t m_seq = 0;
    std::uint32_t m_timestamp = 0;
};

// Taking the minimum drops rounds that other load slowed down. What run sets up and tears down
// itself, such as the frame factory, is inside the timed span.
template <typename Run>
double BestSeconds(Run run)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::uint64_t g_bytes = 0; // what the frames held, so that no work is left out

// A new dispatcher for each run means that replaying the stream from sequence number 0 meets no
// state of the run before. The factory is declared first so that it outlives the dispatcher, which
// is given a pointer to it.
void Depacketize(const std::vector<Bytes>& packets)
{
    zebmm::MemoryFrameFactory factory;
    zebmm::rtp::DeencapsulatorDispatcher dispatcher(&factory);
    RtpPacket packet;
    std::shared_ptr<zebmm::EncodedFrame> frame;
    for (const auto& bytes : packets) {
        packet.Set(bytes.data(), bytes.size());
        dispatcher.ProcessRtpPacket(&packet, zebmm::rtp::rmstH264);
        while (dispatcher.m_video->GetFrame(frame))
            g_bytes += frame->len;
    }
}

// Parses packets with RtpPacket just as Depacketize does, so both sides pay for that. Payloads go
// in raw, fragment headers included.
void Copy(const std::vector<Bytes>& packets)
{
    zebmm::MemoryFrameFactory factory;
    RtpPacket packet;
    std::shared_ptr<zebmm::AppendableEncodedFrame> frame;
    for (const auto& bytes : packets) {
        packet.Set(bytes.data(), bytes.size());
        if (!frame)
            frame = factory.CreateFrame();
        frame->Append(packet.m_payload, packet.m_payloadLength);
        if (packet.GetMarker()) {
            g_bytes += frame->len;
            frame.reset();
        }
    }
}

} // namespace

int main()
{
    const auto packets = StreamMaker().Make();
    const double copy = BestSeconds([&] { Copy(packets); });
    const double depacketize = BestSeconds([&] { Depacketize(packets); });
    // The byte count is the sum over all rounds of both ways, not the size of one stream.
    std::printf("packets: %zu, frame bytes: %llu\n", packets.size(), static_cast<unsigned long long>(g_bytes));
    std::printf("copy: %.2f ms, depacketize: %.2f ms\n", copy * 1e3, depacketize * 1e3);
    std::printf("depacketize/copy: %.2f\n", depacketize / copy);
    return 0;
}
