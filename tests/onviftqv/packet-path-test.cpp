// What a packet costs on its way from the streaming client to the host's sink, once the stream runs: no allocation of
// the module's allocator, and at most one reading of the process clock. The packets go through the real client's
// packet handler (clock managers and patcher) into a data stream (de-encapsulator, host frames, stream items), to a
// host whose buffers are made once and recycled, so that every allocation counted is the proxy's.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "host/host-buffer.h"
#include "onvif/device/device.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onvif/rtsp/sdp-session.h"
#include "onvif/session/camera.h"
#include "onviftqv/core.h"
#include "onviftqv/data-stream.h"
#include "onviftqv/device-proxy-internal.h"
#include "stream-items.h"
#include "zebmm/base/heap.h"

namespace {

std::atomic<std::uint64_t> g_clockReads{0};
DWORD(WINAPI* g_timeGetTime)() = nullptr;

DWORD WINAPI CountedTimeGetTime()
{
    g_clockReads.fetch_add(1);
    return g_timeGetTime();
}

} // namespace

// The process clock reads the system's millisecond counter through its import entry; the program's own entry, which
// the linker takes before the system's library, counts the readings and passes them on.
extern "C" {
DWORD(WINAPI* __imp_timeGetTime)() = CountedTimeGetTime;
}

namespace ONVIF {

// Feeds packets to a client as its session's receiver would.
struct PacketPathTest {
    static void Feed(AdvancedRTSPClient& client, const SDPPayloadType& format, std::vector<std::uint8_t>& packet)
    {
        RtpPacketCbArg arg;
        arg.mediaType = mtVideo;
        arg.format = &format;
        arg.data = packet.data();
        arg.size = packet.size();
        client.OnPacketReceived(client.m_rtspClient, arg);
    }
};

} // namespace ONVIF

namespace onviftqv {
namespace {

// Counts the allocations made on the thread that pushed it, and leaves each block to the default heap, whose pages
// then free it as any other.
class CountingHeap : public zebmm::IHeap {
public:
    void* Allocate(std::size_t size) override
    {
        ++m_allocations;
        return zebmm::GetDefaultHeap()->Allocate(size);
    }
    void Deallocate(void*) override {}
    void* Reserve(std::size_t) override { return nullptr; }
    std::size_t Unreserve(void*) override { return 0; }
    void OnDeallocate(std::size_t, void*) override {}
    bool Cleanup() override { return true; }
    zebmm::TypedMutexBase& GetMutex() override { return zebmm::GetDefaultHeap()->GetMutex(); }

    std::uint64_t m_allocations = 0;
};

// A host buffer of fixed capacity that the host's core hands out again once the proxy and the host's sinks have all
// released it. Like the host's own buffers it answers QueryInterface for IUnknown only.
class FixedBuffer
    : public comkit::FreeThreadedObject<FixedBuffer, host::Unqueried<IOpenBuffer>, host::Unqueried<IOpenBufferWriter>,
                                        host::Unqueried<IOpenBufferReader>> {
public:
    static constexpr LONG kCapacity = 1 << 18;

    HRESULT STDMETHODCALLTYPE GetReader(IOpenBufferReader** reader) override
    {
        m_read = 0;
        return Give(static_cast<IOpenBufferReader*>(this), reader);
    }
    HRESULT STDMETHODCALLTYPE GetWriter(IOpenBufferWriter** writer) override
    {
        return Give(static_cast<IOpenBufferWriter*>(this), writer);
    }
    HRESULT STDMETHODCALLTYPE GetSize(LONG* size) override
    {
        *size = m_size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Append(const BYTE* data, LONG size, LONG* written) override
    {
        *written = std::min(size, kCapacity - m_size);
        std::memcpy(m_bytes.data() + m_size, data, static_cast<std::size_t>(*written));
        m_size += *written;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteAt(LONG offset, const BYTE* data, LONG size, LONG* written) override
    {
        if (offset < 0 || size < 0 || offset > m_size - size)
            return E_INVALIDARG;
        std::memcpy(m_bytes.data() + offset, data, static_cast<std::size_t>(size));
        *written = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(BYTE* data, LONG size, LONG* read) override
    {
        *read = std::min(size, m_size - m_read);
        std::memcpy(data, m_bytes.data() + m_read, static_cast<std::size_t>(*read));
        m_read += *read;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Peek(const BYTE** data, LONG* available) override
    {
        *data = m_bytes.data() + m_read;
        *available = m_size - m_read;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(LONG count) override
    {
        m_read += std::min(count, m_size - m_read);
        return S_OK;
    }

    // Empties the buffer, when no one but the core holds it.
    bool Recycle()
    {
        AddRef();
        if (Release() != 1)
            return false;
        m_size = m_read = 0;
        return true;
    }

private:
    template <class I>
    HRESULT Give(I* object, I** out)
    {
        object->AddRef();
        *out = object;
        return S_OK;
    }

    std::vector<BYTE> m_bytes = std::vector<BYTE>(kCapacity);
    LONG m_size = 0;
    LONG m_read = 0;
};

class RecyclingCore : public comkit::FreeThreadedObject<RecyclingCore, IOpenCore> {
public:
    HRESULT STDMETHODCALLTYPE GetClock(LONGLONG* count, ULONG* countsPerMs, LONGLONG* unused) override
    {
        *count = 0;
        *countsPerMs = 90;
        *unused = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataStream(IUnknown*, IUnknown** hostObject) override
    {
        *hostObject = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateBuffer(IUnknown** buffer) override
    {
        for (auto& candidate : m_buffers) {
            if (candidate->Recycle()) {
                candidate->AddRef();
                *buffer = static_cast<IOpenBuffer*>(candidate.Get());
                return S_OK;
            }
        }
        *buffer = nullptr;
        return E_OUTOFMEMORY;
    }

private:
    std::vector<comkit::Ptr<FixedBuffer>> m_buffers = [] {
        std::vector<comkit::Ptr<FixedBuffer>> made;
        for (int i = 0; i < 16; ++i)
            made.push_back(comkit::Make<FixedBuffer>());
        return made;
    }();
};

class CountingSink : public comkit::FreeThreadedObject<CountingSink, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        LONG count = 0;
        if (SUCCEEDED(items->Count(&count)))
            m_items += static_cast<std::uint64_t>(count);
        return S_OK;
    }
    std::uint64_t m_items = 0;
};

// Runs the stream's packets through a real client of the test's making, which no session feeds.
class InMemoryClient : public StreamClient {
public:
    void SetCredentials(const std::wstring&, const std::wstring&) override {}
    void SetRetryDelay(const zebbase::Time&) override {}
    void Start(ONVIF::AdvancedRTSPClient::UriRequestFactory, std::uint32_t mediaType, std::uint32_t subTypeMask,
               std::uint32_t flags, ONVIF::AdvancedRTSPClient::Consumer consumer) override
    {
        m_client->Start(nullptr, mediaType, subTypeMask, flags, std::move(consumer));
    }
    void Stop() override { m_client->Stop(); }

    const std::shared_ptr<ONVIF::AdvancedRTSPClient> m_client = ONVIF::AdvancedRTSPClient::Make();
};

// The RTP packets of H.264 pictures (RFC 6184): every tenth an IDR picture after its parameter sets, each picture's
// slice in fragmentation units, the marker on the last.
class Pictures {
public:
    static constexpr std::uint32_t kClockRate = 90'000;
    static constexpr std::size_t kFragment = 1200;

    // The packets of the next picture.
    std::vector<std::vector<std::uint8_t>> Next()
    {
        std::vector<std::vector<std::uint8_t>> packets;
        const bool key = m_picture++ % 10 == 0;
        if (key) {
            packets.push_back(Packet({0x67, 0x4D, 0x00, 0x1E, 0xAB, 0x40, 0x50, 0x1E, 0xC8}, false));
            packets.push_back(Packet({0x68, 0xEE, 0x3C, 0x80}, false));
        }
        // ITU-T H.264 7.3.3: first_mb_in_slice 0, then slice_type 7 (I) or 5 (P), both ue(v).
        const std::uint8_t type = key ? 5 : 1;
        std::vector<std::uint8_t> slice = {key ? std::uint8_t{0x88} : std::uint8_t{0x9A}, 0x80, 0x40};
        slice.resize(key ? 3 * kFragment : kFragment + 300, 0x5A);
        for (std::size_t at = 0; at < slice.size(); at += kFragment) {
            const bool first = at == 0, last = at + kFragment >= slice.size();
            std::vector<std::uint8_t> payload = {
                0x7C, static_cast<std::uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
            const auto end = std::min(slice.size(), at + kFragment);
            payload.insert(payload.end(), slice.begin() + static_cast<std::ptrdiff_t>(at),
                           slice.begin() + static_cast<std::ptrdiff_t>(end));
            packets.push_back(Packet(payload, last));
        }
        m_timestamp += kClockRate / 25;
        return packets;
    }

private:
    std::vector<std::uint8_t> Packet(const std::vector<std::uint8_t>& payload, bool marker)
    {
        std::vector<std::uint8_t> packet = {0x80,
                                            static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                                            static_cast<std::uint8_t>(m_sequence >> 8),
                                            static_cast<std::uint8_t>(m_sequence),
                                            static_cast<std::uint8_t>(m_timestamp >> 24),
                                            static_cast<std::uint8_t>(m_timestamp >> 16),
                                            static_cast<std::uint8_t>(m_timestamp >> 8),
                                            static_cast<std::uint8_t>(m_timestamp),
                                            0x12,
                                            0x34,
                                            0x56,
                                            0x78};
        ++m_sequence;
        packet.insert(packet.end(), payload.begin(), payload.end());
        return packet;
    }

    std::uint32_t m_picture = 0;
    std::uint16_t m_sequence = 0xFF00; // wraps during the test
    std::uint32_t m_timestamp = 0xFFF00000;
};

class PacketPath : public testing::Test {
protected:
    void SetUp() override
    {
        g_timeGetTime = reinterpret_cast<DWORD(WINAPI*)()>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"winmm.dll"), "timeGetTime")));
        ASSERT_NE(g_timeGetTime, nullptr);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Core::AddInstanceRef();
        ASSERT_EQ(TheCore().Startup(m_host.Get()), S_OK);
        ASSERT_EQ(m_connection->Connect(zebbase::URL::Parse(m_camera.Url())), crConnected);
        StreamSettings settings;
        settings.profileToken = m_connection->GetDevice()->GetDeviceInfo().profiles.front().token;
        m_stream = comkit::Make<DataStream>(m_connection, nullptr, MediaKind::Video, settings, [this] {
            m_client = std::make_shared<InMemoryClient>();
            return m_client;
        });
        for (const LONG index : {0, 1}) // the video frames and their companion records
            Start(index);
    }
    void TearDown() override
    {
        for (auto& [live, point, cookie] : m_live) {
            live->Stop();
            point->Unadvise(cookie);
        }
        m_live.clear();
        m_stream.Reset();
        m_connection->Disconnect();
        TheCore().Shutdown();
        Core::ReleaseInstanceRef();
        CoUninitialize();
    }

    void Start(LONG index)
    {
        comkit::Ptr<IUnknown> unknown;
        ASSERT_EQ(m_stream->GetLiveStream(index, unknown.Put()), S_OK);
        Live live;
        ASSERT_HRESULT_SUCCEEDED(unknown->QueryInterface(IID_IOpenLiveStream2, live.stream.PutVoid()));
        comkit::Ptr<IConnectionPointContainer> container;
        ASSERT_HRESULT_SUCCEEDED(live.stream->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(IID_IOpenLiveStreamEvents2, live.point.Put()));
        ASSERT_HRESULT_SUCCEEDED(live.point->Advise(static_cast<IOpenLiveStreamEvents2*>(m_sink.Get()), &live.cookie));
        ASSERT_EQ(live.stream->Start(), S_OK);
        m_live.push_back(std::move(live));
    }

    // The packets of the next pictures.
    std::vector<std::vector<std::uint8_t>> Packets(int pictures)
    {
        std::vector<std::vector<std::uint8_t>> packets;
        for (int i = 0; i < pictures; ++i) {
            for (auto& packet : m_pictures.Next())
                packets.push_back(std::move(packet));
        }
        return packets;
    }
    void Feed(std::vector<std::vector<std::uint8_t>>& packets)
    {
        for (auto& packet : packets)
            ONVIF::PacketPathTest::Feed(*m_client->m_client, m_format, packet);
    }

    struct Live {
        comkit::Ptr<IOpenLiveStream2> stream;
        comkit::Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
    };

    const ONVIF::test::Camera m_camera;
    const comkit::Ptr<RecyclingCore> m_host = comkit::Make<RecyclingCore>();
    const std::shared_ptr<DeviceProxyInternal> m_connection = std::make_shared<DeviceProxyInternal>();
    const comkit::Ptr<CountingSink> m_sink = comkit::Make<CountingSink>();
    const ONVIF::SDPPayloadType m_format{ONVIF::sstH264, "packetization-mode=1", Pictures::kClockRate};
    comkit::Ptr<DataStream> m_stream;
    std::shared_ptr<InMemoryClient> m_client;
    std::vector<Live> m_live;
    Pictures m_pictures;
};

TEST_F(PacketPath, ARunningStreamsPacketAllocatesNothingAndReadsTheClockOnce)
{
    ASSERT_TRUE(m_client);
    constexpr int kWarmUp = 40, kPictures = 200;
    auto warmUp = Packets(kWarmUp);
    Feed(warmUp);
    ASSERT_EQ(m_sink->m_items, 2u * kWarmUp) << "each picture and its companion record";

    const auto items = m_sink->m_items;
    const auto reads = g_clockReads.load();
    CountingHeap heap;
    auto packets = Packets(kPictures);
    {
        const zebmm::HeapScope counted(&heap);
        Feed(packets);
    }
    EXPECT_EQ(m_sink->m_items - items, 2u * kPictures);
    EXPECT_EQ(heap.m_allocations, 0u) << "over " << kPictures << " pictures";
    EXPECT_LE(g_clockReads.load() - reads, packets.size());
}

} // namespace
} // namespace onviftqv
