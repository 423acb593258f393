// Streams that ffmpeg encodes and sends as RTP on loopback, recorded packet by packet, and the elementary streams and
// frame hashes by which ffmpeg judges what the payloads made of them.
#pragma once

#include "rtp-packets.h"
#include "support/files.h"

#include <functional>
#include <string>
#include <vector>

namespace test {

struct Capture {
    std::vector<Bytes> packets;
    std::string sdp;
};

// Encodes with the ffmpeg arguments into the source file, then sends that file unchanged (with the send arguments,
// which may move parameter sets in band) as RTP, and records the packets and the SDP.
Capture Send(const TempFolder& folder, const std::string& source, const std::string& encode,
             const std::string& send = "");

// Runs a GStreamer pipeline that ends in a payloader and records its packets.
std::vector<Bytes> SendWithGstreamer(const TempFolder& folder, const std::string& pipeline);

// The text after the payload type of the SDP's a=fmtp attribute.
std::string FmtpOf(const std::string& sdp);

struct Delivered {
    std::uint32_t timestamp;
    std::shared_ptr<zebmm::EncodedFrame> record;
    Bytes bytes;
};

// What a patcher makes of a packet: the packets to deliver, in order.
using Patch = std::function<std::vector<Bytes>(Bytes& packet)>;

// The frames that a dispatcher makes of the packets, fetched after each one.
std::vector<Delivered> Deliver(const std::vector<Bytes>& packets, std::uint32_t subType, const Patch& patch = {});

// The elementary stream that ffmpeg reads: start codes before length-prefixed NAL units, H.263 without its payload
// header, the rest as it is.
std::string Elementary(const std::vector<Delivered>& frames, std::uint32_t subType);

// ffmpeg's hash of each decoded frame of the file's first stream of that kind ("v" or "a"); the format may be empty.
std::string FrameMd5(const std::string& path, const std::string& format, const std::string& kind = "v");

} // namespace test
