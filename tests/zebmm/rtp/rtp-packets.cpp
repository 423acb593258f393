/*
 * Turns field values into raw RTP packets and pushes them through one de-encapsulator, then splits
 * what comes out so that tests can compare bytes. Feed numbers a payload, wraps it with MakePacket
 * and hands it to FeedPacket, which also takes packets built elsewhere. Finished frames wait in
 * the de-encapsulator until TakeFrames drains them.
 */
#include "rtp-packets.h"

#include <stdexcept>

namespace test {

Bytes MakePacket(const PacketFields& f, const Bytes& payload)
{
    // The fields are ORed in unmasked, so csrcs must stay below 16 and payloadType below 128. With
    // padding, an extension and two CSRCs the first byte is 0x80 | 0x20 | 0x10 | 2 = 0xB2.
    Bytes p = {static_cast<std::uint8_t>(0x80 | (f.padding ? 0x20 : 0) | (f.hasExtension ? 0x10 : 0) | f.csrcs),
               static_cast<std::uint8_t>((f.marker ? 0x80 : 0) | f.payloadType),
               static_cast<std::uint8_t>(f.seq >> 8),
               static_cast<std::uint8_t>(f.seq),
               static_cast<std::uint8_t>(f.timestamp >> 24),
               static_cast<std::uint8_t>(f.timestamp >> 16),
               static_cast<std::uint8_t>(f.timestamp >> 8),
               static_cast<std::uint8_t>(f.timestamp),
               0x12,
               0x34,
               0x56,
               0x78};
    for (int i = 0; i < f.csrcs * 4; ++i)
        p.push_back(static_cast<std::uint8_t>(i));
    if (f.hasExtension) {
        // The length field counts whole 32-bit words, so an extension's size should be a multiple
        // of 4; any remainder would be read as payload.
        const auto words = f.extension.size() / 4;
        p.insert(p.end(), {0xBE, 0xDE, static_cast<std::uint8_t>(words >> 8), static_cast<std::uint8_t>(words)});
        p.insert(p.end(), f.extension.begin(), f.extension.end());
    }
    p.insert(p.end(), payload.begin(), payload.end());
    // The last pad byte holds the count: padding 4 appends 00 00 00 04, and padding 1 just 01.
    for (int i = 1; i < f.padding; ++i)
        p.push_back(0);
    if (f.padding)
        p.push_back(f.padding);
    return p;
}

bool Feeder::Feed(const Bytes& payload, bool marker, std::uint32_t timestamp)
{
    PacketFields fields;
    fields.seq = m_seq++;
    fields.timestamp = timestamp;
    fields.marker = marker;
    return FeedPacket(MakePacket(fields, payload));
}

bool Feeder::FeedPacket(const Bytes& bytes)
{
    zebmm::rtp::RtpPacket packet;
    packet.Set(bytes.data(), bytes.size());
    // A fixed receive time keeps results independent of the wall clock.
    packet.m_receiveTime = zebbase::Time(12345, 0);
    return m_deencapsulator.ProcessRtpPacket(&packet, zebmm::rtp::Watermark::NotSet);
}

std::vector<Frame> Feeder::TakeFrames()
{
    std::vector<Frame> frames;
    std::shared_ptr<zebmm::EncodedFrame> frame;
    while (m_deencapsulator.GetFrame(frame)) {
        auto bytes = zebmm::ReadFrameBytes(*frame);
        frames.push_back({frame, std::move(bytes)});
    }
    return frames;
}

Bytes Aggregate(Bytes p, std::initializer_list<Bytes> units)
{
    for (const auto& u : units) {
        p.push_back(static_cast<std::uint8_t>(u.size() >> 8));
        p.push_back(static_cast<std::uint8_t>(u.size()));
        p.insert(p.end(), u.begin(), u.end());
    }
    return p;
}

std::vector<Bytes> SplitLengthPrefixed(const Bytes& frame)
{
    std::vector<Bytes> units;
    std::size_t at = 0;
    while (at < frame.size()) {
        if (frame.size() - at < 4)
            return {};
        const std::size_t n =
            (std::size_t{frame[at]} << 24) | (frame[at + 1] << 16) | (frame[at + 2] << 8) | frame[at + 3];
        at += 4;
        // Comparing with the bytes that remain, not with at + n, cannot overflow.
        if (n > frame.size() - at)
            return {};
        units.emplace_back(frame.begin() + at, frame.begin() + at + n);
        at += n;
    }
    return units;
}

std::size_t LogCapture::Count(std::string_view text) const
{
    std::size_t count = 0;
    // A record counts once, however often the text occurs in it.
    for (const auto& record : m_dispatcher.recording->Records())
        count += record.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace test
