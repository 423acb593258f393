// Times the client's packet path in memory: captured RTP packets go through the streaming client's packet handler
// (clock managers and patcher) into a data stream (de-encapsulator, host frames, stream items and their firing), to a
// sink that counts the frames; against copying each packet's payload into a host buffer, a buffer a frame, and
// handing that to the same sink. No socket is involved, so what it measures is the proxy's own cost, which on Windows
// a socket completion doesn't hide as it does under Wine.
//
//     packet-path-bench PACKETS_FILE FMTP
//
// The file holds the packets of an H.264 clip, each as a 16-bit big-endian length and the bytes. They are sent again
// and again, with sequence numbers and timestamps running on. Rounds of both ways alternate; the best of each is
// taken. It prints "packet-path/copy: <ratio>".
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "host/host-core.h"
#include "ombvopen.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onvif/rtsp/sdp-session.h"
#include "onviftqv/core.h"
#include "onviftqv/data-stream.h"
#include "onviftqv/device-proxy-internal.h"
#include "stream-items.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRounds = 7;
constexpr std::size_t kPacketsARound = 40'000;
constexpr std::uint32_t kClockRate = 90'000;
constexpr std::uint32_t kFrameUnits = kClockRate / 25;

class FrameCounter : public comkit::FreeThreadedObject<FrameCounter, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        LONG count = 0;
        if (items && SUCCEEDED(items->Count(&count)))
            m_frames += static_cast<std::uint64_t>(count);
        return S_OK;
    }
    std::uint64_t m_frames = 0;
};

// The packets of one round: the clip again and again, each loop's sequence numbers and timestamps after the last.
std::vector<Bytes> Round(const std::vector<Bytes>& clip, std::uint16_t& sequence, std::uint32_t& timestamp)
{
    std::vector<Bytes> packets;
    const auto first = static_cast<std::uint32_t>(clip[0][4] << 24 | clip[0][5] << 16 | clip[0][6] << 8 | clip[0][7]);
    std::uint32_t last = 0;
    while (packets.size() < kPacketsARound) {
        for (const auto& original : clip) {
            auto packet = original;
            const auto offset =
                static_cast<std::uint32_t>(packet[4] << 24 | packet[5] << 16 | packet[6] << 8 | packet[7]) - first;
            const std::uint32_t stamp = timestamp + offset;
            last = offset;
            packet[2] = static_cast<std::uint8_t>(sequence >> 8);
            packet[3] = static_cast<std::uint8_t>(sequence);
            for (int i = 0; i < 4; ++i)
                packet[4 + i] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
            ++sequence;
            packets.push_back(std::move(packet));
        }
        timestamp += last + kFrameUnits;
    }
    return packets;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

namespace ONVIF {

// Feeds packets to a client as its session's receiver would.
struct PacketPathBench {
    static void Start(AdvancedRTSPClient& client, AdvancedRTSPClient::Consumer consumer)
    {
        client.Start(nullptr, mtVideo, sstH264, 0, std::move(consumer));
    }
    static void Feed(AdvancedRTSPClient& client, const SDPPayloadType& format, std::vector<Bytes>& packets)
    {
        RtpPacketCbArg arg;
        arg.mediaType = mtVideo;
        arg.format = &format;
        for (auto& packet : packets) {
            arg.data = packet.data();
            arg.size = packet.size();
            client.OnPacketReceived(client.m_rtspClient, arg);
        }
    }
};

} // namespace ONVIF

namespace onviftqv {

struct PacketPathBench {
    static void Consume(DataStream& stream, const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                        std::uint32_t subType, const zebbase::Time& time, const zebbase::Time& deviceTime,
                        std::uint32_t result)
    {
        stream.OnRtpReceived(stream.m_generation, data, size, mediaType, subType, time, deviceTime, result);
    }
};

} // namespace onviftqv

namespace {

int Run(const std::vector<Bytes>& clip, const std::string& fmtp)
{
    using namespace onviftqv;
    Core::AddInstanceRef();
    const auto hostCore =
        comkit::Make<host::Core>(std::make_shared<host::Faults>(), host::Core::MadeBuffers::Forgotten);
    if (FAILED(TheCore().Startup(hostCore.Get())))
        return std::fprintf(stderr, "packet-path-bench: the core did not start\n"), 1;
    int status = 0;
    {
        const auto counter = comkit::Make<FrameCounter>();
        StreamSettings settings;
        settings.profileToken = "main";
        const auto stream = comkit::Make<onviftqv::DataStream>(std::make_shared<DeviceProxyInternal>(), nullptr,
                                                               MediaKind::Video, settings);
        comkit::Ptr<IUnknown> unknown;
        comkit::Ptr<IConnectionPointContainer> container;
        comkit::Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        stream->GetLiveStream(0, unknown.Put());
        const auto live = unknown.As<IOpenLiveStream2>();
        if (!live || FAILED(live->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) ||
            FAILED(container->FindConnectionPoint(IID_IOpenLiveStreamEvents2, point.Put())) ||
            FAILED(point->Advise(static_cast<IOpenLiveStreamEvents2*>(counter.Get()), &cookie)) ||
            FAILED(live->Start()))
            return std::fprintf(stderr, "packet-path-bench: the live stream did not start\n"), 1;

        // A device-less stream starts no client of its own: this one stands in for it.
        const auto client = ONVIF::AdvancedRTSPClient::Make();
        onviftqv::DataStream& target = *stream.Get();
        ONVIF::PacketPathBench::Start(*client, [&target](const std::uint8_t* data, std::uint64_t size,
                                                         std::uint32_t mediaType, std::uint32_t subType,
                                                         const zebbase::Time& time, const zebbase::Time& deviceTime,
                                                         std::uint32_t result) {
            PacketPathBench::Consume(target, data, size, mediaType, subType, time, deviceTime, result);
        });
        const ONVIF::SDPPayloadType format{ONVIF::sstH264, fmtp, kClockRate};

        std::uint16_t sequence = 1;
        std::uint32_t timestamp = 0x10000;
        double path = 1e30, copy = 1e30;
        std::uint64_t pathFrames = 0, copyFrames = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto packets = Round(clip, sequence, timestamp);
            const auto before = counter->m_frames;
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            ONVIF::PacketPathBench::Feed(*client, format, packets);
            QueryPerformanceCounter(&end);
            path = std::min(path, Seconds(start, end));
            pathFrames = counter->m_frames - before;

            // The floor: each packet's payload appended to the host buffer of its frame.
            const auto copyBefore = counter->m_frames;
            QueryPerformanceCounter(&start);
            comkit::Ptr<IUnknown> buffer;
            comkit::Ptr<IOpenBufferWriter> writer;
            for (const auto& packet : packets) {
                if (!buffer) {
                    // The host's buffer answers no query: its IUnknown is the buffer, as the proxy takes it.
                    hostCore->CreateBuffer(buffer.Put());
                    static_cast<IOpenBuffer*>(buffer.Get())->GetWriter(writer.Put());
                }
                LONG written = 0;
                writer->Append(const_cast<std::uint8_t*>(packet.data()) + 12, static_cast<LONG>(packet.size() - 12),
                               &written);
                if (packet[1] & 0x80) {
                    ++counter->m_frames;
                    writer.Reset();
                    buffer.Reset();
                }
            }
            QueryPerformanceCounter(&end);
            copy = std::min(copy, Seconds(start, end));
            copyFrames = counter->m_frames - copyBefore;
        }
        live->Stop();
        point->Unadvise(cookie);
        client->Stop();
        std::printf("packets a round: %zu, frames: %llu through the path, %llu copied\n", kPacketsARound,
                    static_cast<unsigned long long>(pathFrames), static_cast<unsigned long long>(copyFrames));
        std::printf("packet path: %.2f us a packet, copy: %.2f us a packet\n", path * 1e6 / kPacketsARound,
                    copy * 1e6 / kPacketsARound);
        std::printf("packet-path/copy: %.2f\n", path / copy);
        if (pathFrames == 0 || pathFrames + 2 < copyFrames) {
            std::fprintf(stderr, "packet-path-bench: the path lost frames\n");
            status = 1;
        }
    }
    TheCore().Shutdown();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: packet-path-bench PACKETS_FILE FMTP\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Bytes> clip;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        const std::size_t size = static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
        if (size < 12 || at + 2 + size > bytes.size())
            break;
        clip.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + size));
        at += 2 + size;
    }
    if (clip.empty())
        return std::fprintf(stderr, "packet-path-bench: no packets in %s\n", argv[1]), 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const int status = Run(clip, argv[2]);
    CoUninitialize();
    return status;
}
