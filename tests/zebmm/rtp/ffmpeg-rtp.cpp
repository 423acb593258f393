/*
 * Carries a stream from an encoder, through a recorded RTP session, to hashes that tests can
 * compare. Send and SendWithGstreamer run outside programs that leave a capture in the caller's
 * folder, and ReadCapture splits it into packets. Deliver feeds those packets to one fresh
 * dispatcher, Elementary joins the resulting frames into a stream that ffmpeg can read, and
 * FrameMd5 hashes what ffmpeg decodes from a file.
 */
#include "ffmpeg-rtp.h"

#include "support/process.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

namespace test {

using zebmm::rtp::RtpPacket;

namespace {

// Each record is a big-endian 32-bit length followed by that many packet bytes: 00 00 05 DC gives
// n = 1500, and the next record starts 1504 bytes on. An empty file gives no packets.
std::vector<Bytes> ReadCapture(const std::string& path)
{
    const auto bytes = ReadFile(path);
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::size_t n = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        packets.emplace_back(p + 4, p + 4 + n);
        at += 4 + n;
    }
    return packets;
}

} // namespace

std::vector<Bytes> SendWithGstreamer(const TempFolder& folder, const std::string& pipeline)
{
    const auto rtp = folder.Path("capture.rtp");
    Shell(Python + " " + Quoted(ProjectPath("tests/zebmm/rtp/capture-rtp.py")) + " " + Quoted(rtp) + " --gst " +
          pipeline);
    return ReadCapture(rtp);
}

Capture Send(const TempFolder& folder, const std::string& source, const std::string& encode, const std::string& send)
{
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y " + encode + " " + Quoted(folder.Path(source)));
    const auto rtp = folder.Path("capture.rtp"), sdp = folder.Path("capture.sdp");
    // The stream is copied, not encoded again, so hashes of the source file serve as the expected
    // result for what these packets carry.
    Shell(Python + " " + Quoted(ProjectPath("tests/zebmm/rtp/capture-rtp.py")) + " " + Quoted(rtp) + " " + Quoted(sdp) +
          " -re -i " + Quoted(folder.Path(source)) + " -c copy " + send);
    return {ReadCapture(rtp), ReadFile(sdp)};
}

std::string FmtpOf(const std::string& sdp)
{
    const auto at = sdp.find("a=fmtp:");
    if (at == std::string::npos)
        return {};
    const auto space = sdp.find(' ', at);
    const auto end = sdp.find_first_of("\r\n", at);
    // With no line end after the attribute, end is npos and substr stops at the end of the text;
    // with no space before the line end the result is empty.
    return space < end ? sdp.substr(space + 1, end - space - 1) : std::string();
}

std::vector<Delivered> Deliver(const std::vector<Bytes>& packets, std::uint32_t subType, const Patch& patch)
{
    zebmm::MemoryFrameFactory factory;
    zebmm::rtp::DeencapsulatorDispatcher dispatcher(&factory);
    std::vector<Delivered> frames;
    auto deliver = [&](const Bytes& bytes) {
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        dispatcher.ProcessRtpPacket(&packet, subType);
        auto& d = (subType & zebmm::rtp::kVideoMask) ? dispatcher.m_video : dispatcher.m_audio;
        std::shared_ptr<zebmm::EncodedFrame> frame;
        std::uint32_t timestamp;
        while (d && d->GetFrame(frame, timestamp))
            frames.push_back({timestamp, frame, zebmm::ReadFrameBytes(*frame)});
    };
    // Copied by value because a patch may change the packet it is given, and the caller's capture
    // must stay as recorded.
    for (auto bytes : packets) {
        if (!patch) {
            deliver(bytes);
            continue;
        }
        for (const auto& out : patch(bytes))
            deliver(out);
    }
    return frames;
}

std::string Elementary(const std::vector<Delivered>& frames, std::uint32_t subType)
{
    std::string out;
    for (const auto& f : frames) {
        if (subType == zebmm::rtp::rmstH264 || subType == zebmm::rtp::rmstH265) {
            for (const auto& unit : SplitLengthPrefixed(f.bytes)) {
                // The explicit length is needed because the literal begins with a zero byte and
                // would otherwise be taken for an empty string.
                out += std::string("\0\0\0\1", 4);
                out.append(unit.begin(), unit.end());
            }
        } else if (subType == zebmm::rtp::rmstH263 && !f.bytes.empty()) {
            // The two top bits give the payload header's length: 0x00 means 4 bytes, 0x80 means 8
            // and 0xC0 means 12.
            const std::size_t header = (f.bytes[0] & 0x80) ? ((f.bytes[0] & 0x40) ? 12 : 8) : 4;
            out.append(f.bytes.begin() + static_cast<std::ptrdiff_t>(header), f.bytes.end());
        } else {
            out.append(f.bytes.begin(), f.bytes.end());
        }
    }
    return out;
}

std::string FrameMd5(const std::string& path, const std::string& format, const std::string& kind)
{
    const auto text = Shell("ffmpeg -nostdin -hide_banner -loglevel error " + (format.empty() ? "" : "-f " + format) +
                            " -i " + Quoted(path) + " -map 0:" + kind + " -f framemd5 -");
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        const auto line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '#')
            lines += line.substr(line.rfind(',') + 1) + "\n"; // the hash, without the times
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace test
