// A data stream's runs, with clients of the test's own in place of the RTSP client: what a stopped run's client still
// delivers never reaches the host, whatever runs after it, and each run starts afresh.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comkit/ptr.h"
#include "host/host-core.h"
#include "onvif/device/device.h"
#include "onvif/rtsp/sdp-session.h"
#include "onvif/session/camera.h"
#include "onviftqv/core.h"
#include "onviftqv/data-stream.h"
#include "onviftqv/device-proxy-internal.h"
#include "onviftqv/log-filter.h"
#include "support/recording-sink.h"

namespace onviftqv {
namespace {

using namespace std::chrono_literals;

// One JPEG picture in one packet (RFC 2435 3.1: type 1, Q 50, 16 by 16 pixels), the marker set.
std::vector<std::uint8_t> Picture(std::uint16_t sequence)
{
    std::vector<std::uint8_t> packet = {0x80,
                                        0x80 | 26,
                                        static_cast<std::uint8_t>(sequence >> 8),
                                        static_cast<std::uint8_t>(sequence),
                                        0,
                                        0,
                                        0x10,
                                        0,
                                        1,
                                        2,
                                        3,
                                        4};
    packet.insert(packet.end(), {0, 0, 0, 0, 1, 50, 2, 2});
    for (std::uint8_t n = 1; n <= 64; ++n)
        packet.push_back(n);
    return packet;
}

// Keeps the consumer that the stream gives it, for the test to deliver packets through from any thread; a stopped
// client still delivers, as a real one does with a packet that was under way.
class CapturingClient : public StreamClient {
public:
    void SetCredentials(const std::wstring&, const std::wstring&) override {}
    void SetRetryDelay(const zebbase::Time&) override {}
    void Start(ONVIF::AdvancedRTSPClient::UriRequestFactory, std::uint32_t, std::uint32_t, std::uint32_t,
               ONVIF::AdvancedRTSPClient::Consumer consumer) override
    {
        const std::scoped_lock lock(m_mutex);
        m_consumer = std::move(consumer);
    }
    void Stop() override { m_stopped = true; }

    // The camera's time of the picture is the device time that the client hands on with it.
    // False before the stream has started the client.
    bool DeliverPicture(std::uint16_t sequence, zebbase::Time deviceTime = zebbase::Time::Now())
    {
        ONVIF::AdvancedRTSPClient::Consumer consumer;
        {
            const std::scoped_lock lock(m_mutex);
            consumer = m_consumer;
        }
        if (!consumer)
            return false;
        const auto packet = Picture(sequence);
        consumer(packet.data(), packet.size(), ONVIF::mtVideo, ONVIF::sstJPEG, zebbase::Time::Now(), deviceTime,
                 ONVIF::arPacket);
        return true;
    }

    // Any packet or result, as the client hands it on; false before the stream has started the client.
    bool Deliver(const std::vector<std::uint8_t>& packet, std::uint32_t mediaType, std::uint32_t subType,
                 zebbase::Time time, zebbase::Time deviceTime, std::uint32_t result)
    {
        ONVIF::AdvancedRTSPClient::Consumer consumer;
        {
            const std::scoped_lock lock(m_mutex);
            consumer = m_consumer;
        }
        if (!consumer)
            return false;
        consumer(packet.empty() ? nullptr : packet.data(), packet.size(), mediaType, subType, time, deviceTime, result);
        return true;
    }

    std::atomic<bool> m_stopped{false};

private:
    std::mutex m_mutex;
    ONVIF::AdvancedRTSPClient::Consumer m_consumer;
};

class CountingSink : public comkit::FreeThreadedObject<CountingSink, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems*) override
    {
        ++m_items;
        return S_OK;
    }
    std::atomic<int> m_items{0};
};

// Reads which run an item belongs to from its first time, in milliseconds, and counts what arrives of a run whose
// Stop has returned or is still being told when it returns, and first pictures of a run that the de-encapsulator takes
// for a loss: the previous run's state, never reset. It takes a while over each item, as a host does that copies the
// frame.
class RunSink : public comkit::FreeThreadedObject<RunSink, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        comkit::Ptr<IStreamItem> item;
        comkit::Ptr<IStreamItem3> ticks;
        LONGLONG first = 0;
        ULONG perMs = 0, uncertainty = 0, kind = 0;
        if (FAILED(items->Item(1, item.Put())) ||
            FAILED(item->QueryInterface(__uuidof(IStreamItem3), ticks.PutVoid())) ||
            FAILED(ticks->GetFirstTicks(&first, &perMs, &uncertainty)) || perMs == 0 ||
            FAILED(item->GetFrameKind(&kind))) {
            ++m_unreadable;
            return S_OK;
        }
        const auto run = first / perMs;
        const bool late = run <= m_stoppedThrough.load();
        if (run != m_lastRun.load() && (kind & kAfterLoss) != 0)
            ++m_withoutReset;
        m_lastRun.store(run);
        m_inside.store(true);
        const auto until = std::chrono::steady_clock::now() + m_takes;
        while (std::chrono::steady_clock::now() < until) {
        }
        m_inside.store(false);
        if (late || run <= m_stoppedThrough.load()) // it came, or was still being told, when the Stop returned
            ++m_late;
        return S_OK;
    }

    // Waits until a call of a run has begun and is still under way.
    bool WaitInside(std::size_t run)
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!(m_inside.load() && m_lastRun.load() == static_cast<std::int64_t>(run))) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    static constexpr ULONG kAfterLoss = 0x10000;
    std::chrono::microseconds m_takes{50};
    std::atomic<bool> m_inside{false};
    std::atomic<std::int64_t> m_stoppedThrough{0}; // the last run whose Stop has returned
    std::atomic<std::int64_t> m_lastRun{0};
    std::atomic<int> m_late{0};
    std::atomic<int> m_withoutReset{0};
    std::atomic<int> m_unreadable{0};
};

// At its first item, stops the live streams it is given and starts them again, from inside the call.
class RestartingSink : public comkit::FreeThreadedObject<RestartingSink, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems*) override
    {
        if (m_items++ != 0)
            return S_OK;
        for (auto* live : m_live)
            EXPECT_EQ(live->Stop(), S_OK);
        for (auto* live : m_live)
            EXPECT_EQ(live->Start(), S_OK);
        return S_OK;
    }
    std::vector<IOpenLiveStream2*> m_live;
    std::atomic<int> m_items{0};
};

class DataStreamRuns : public testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Core::AddInstanceRef();
        ASSERT_EQ(TheCore().Startup(m_host.Get()), S_OK);
        ASSERT_EQ(m_connection->Connect(zebbase::URL::Parse(m_camera.Url())), crConnected);
    }
    void TearDown() override
    {
        m_connection->Disconnect();
        TheCore().Shutdown();
        Core::ReleaseInstanceRef();
        CoUninitialize();
    }

    // A video stream of the camera's first profile whose clients the test holds.
    comkit::Ptr<DataStream> MakeStream()
    {
        StreamSettings settings;
        settings.profileToken = m_connection->GetDevice()->GetDeviceInfo().profiles.front().token;
        return comkit::Make<DataStream>(m_connection, nullptr, MediaKind::Video, settings, [this] {
            const std::scoped_lock lock(m_clientsMutex);
            m_clients.push_back(std::make_shared<CapturingClient>());
            return m_clients.back();
        });
    }
    std::shared_ptr<CapturingClient> Client(std::size_t run)
    {
        const std::scoped_lock lock(m_clientsMutex);
        return run >= 1 && run <= m_clients.size() ? m_clients[run - 1] : nullptr;
    }
    std::size_t Runs()
    {
        const std::scoped_lock lock(m_clientsMutex);
        return m_clients.size();
    }
    // Live stream 0 is the video, 1 the companion records.
    static comkit::Ptr<IOpenLiveStream2> Live(DataStream& stream, LONG index)
    {
        comkit::Ptr<IUnknown> unknown;
        comkit::Ptr<IOpenLiveStream2> live;
        EXPECT_EQ(stream.GetLiveStream(index, unknown.Put()), S_OK);
        if (unknown) {
            EXPECT_HRESULT_SUCCEEDED(unknown->QueryInterface(IID_IOpenLiveStream2, live.PutVoid()));
        }
        return live;
    }
    static void Advise(IOpenLiveStream2* live, IOpenLiveStreamEvents2* sink)
    {
        comkit::Ptr<IConnectionPointContainer> container;
        comkit::Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        ASSERT_HRESULT_SUCCEEDED(live->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(IID_IOpenLiveStreamEvents2, point.Put()));
        ASSERT_HRESULT_SUCCEEDED(point->Advise(sink, &cookie));
    }

    const ONVIF::test::Camera m_camera;
    const comkit::Ptr<host::Core> m_host = comkit::Make<host::Core>();
    std::shared_ptr<DeviceProxyInternal> m_connection = std::make_shared<DeviceProxyInternal>();
    std::mutex m_clientsMutex;
    std::vector<std::shared_ptr<CapturingClient>> m_clients; // one for each run, the first at index 0
};

// Run n's pictures carry n as their camera time, in milliseconds, and sequence numbers from n * 1000 on, so that a
// picture that follows the previous run's in the same de-encapsulator shows a loss.
zebbase::Time RunTime(std::size_t run)
{
    return zebbase::Time::FromMilliseconds(static_cast<std::int64_t>(run));
}

std::uint16_t RunSequence(std::size_t run, int picture)
{
    return static_cast<std::uint16_t>(run * 1000 + static_cast<std::size_t>(picture));
}

// One thread delivers pictures through the newest run's client, as the packet path does, while the host's thread
// starts and stops the stream (video and companion records) a thousand times, each time once a picture of the run
// has arrived and while a later one is on its way.
TEST_F(DataStreamRuns, NoItemOfARunReachesTheHostAfterItsStopAndEachRunStartsAfresh)
{
    constexpr std::size_t kRounds = 1000;
    constexpr int kPicturesPerRun = 900; // below the step between two runs' sequence numbers
    const auto stream = MakeStream();
    const auto video = Live(*stream, 0);
    const auto companion = Live(*stream, 1);
    ASSERT_TRUE(video && companion);
    const auto frames = comkit::Make<RunSink>();
    const auto records = comkit::Make<RunSink>();
    records->m_takes = 300us;
    Advise(video.Get(), frames.Get());
    Advise(companion.Get(), records.Get());

    std::atomic<bool> done{false};
    std::thread deliverer([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::size_t run = 0;
        int picture = 0;
        while (!done.load()) {
            if (const auto newest = Runs(); newest != run) {
                run = newest;
                picture = 0;
            }
            const auto client = Client(run);
            if (!client || picture >= kPicturesPerRun) {
                std::this_thread::yield();
                continue;
            }
            if (client->DeliverPicture(RunSequence(run, picture), RunTime(run)))
                ++picture;
        }
        CoUninitialize();
    });
    for (std::size_t round = 1; round <= kRounds && !HasFailure(); ++round) {
        EXPECT_EQ(companion->Start(), S_OK);
        EXPECT_EQ(video->Start(), S_OK);
        EXPECT_EQ(Runs(), round);
        // A picture has arrived, and the next one's record is being told, its picture still to come.
        EXPECT_TRUE(frames->WaitInside(round) && records->WaitInside(round)) << "no picture of run " << round;
        EXPECT_EQ(video->Stop(), S_OK);
        EXPECT_EQ(companion->Stop(), S_OK);
        frames->m_stoppedThrough.store(static_cast<std::int64_t>(round));
        records->m_stoppedThrough.store(static_cast<std::int64_t>(round));
    }
    done.store(true);
    deliverer.join();

    EXPECT_EQ(frames->m_late.load(), 0) << "pictures after their run's Stop returned";
    EXPECT_EQ(records->m_late.load(), 0) << "companion records after their run's Stop returned";
    EXPECT_EQ(frames->m_withoutReset.load(), 0) << "runs whose first picture followed the previous run's";
    EXPECT_EQ(frames->m_unreadable.load() + records->m_unreadable.load(), 0);
}

// A sink that stops the stream from inside its call, on the packet's thread, and starts it again: both return at once,
// and nothing of that packet reaches the host after the stop, not even the frame whose companion record was being
// told, though the next run has started its live streams again.
TEST_F(DataStreamRuns, AStopInsideACompanionRecordsEventEndsTheRunThere)
{
    const auto stream = MakeStream();
    const auto video = Live(*stream, 0);
    const auto companion = Live(*stream, 1);
    ASSERT_TRUE(video && companion);
    const auto frames = comkit::Make<CountingSink>();
    Advise(video.Get(), frames.Get());
    const auto restarting = comkit::Make<RestartingSink>();
    restarting->m_live = {video.Get(), companion.Get()};
    Advise(companion.Get(), restarting.Get());

    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_EQ(video->Start(), S_OK);
    std::thread packets([&] {
        for (int n = 0; n < 3; ++n)
            Client(1)->DeliverPicture(RunSequence(1, n));
    });
    packets.join();
    EXPECT_EQ(restarting->m_items.load(), 1) << "the record of the first picture, in which the stream restarted";
    EXPECT_EQ(frames->m_items.load(), 0) << "the first run's pictures";
    ASSERT_EQ(Runs(), 2u);
    EXPECT_TRUE(Client(1)->m_stopped.load());
    Client(2)->DeliverPicture(RunSequence(2, 0));
    EXPECT_EQ(frames->m_items.load(), 1) << "the second run's picture";
    EXPECT_EQ(restarting->m_items.load(), 2);
    EXPECT_EQ(video->Stop(), S_OK);
    EXPECT_EQ(companion->Stop(), S_OK);
}

// Disconnect and Shutdown end a running stream as its Stop does, while pictures keep coming from another thread; the
// host's Stop still pairs its Start afterwards.
TEST_F(DataStreamRuns, NoItemReachesTheHostAfterDisconnectOrShutdownReturns)
{
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "Shutdown" : "Disconnect");
        if (shutdown) {
            ASSERT_EQ(TheCore().Startup(m_host.Get()), S_OK);
            m_connection = std::make_shared<DeviceProxyInternal>();
            ASSERT_EQ(m_connection->Connect(zebbase::URL::Parse(m_camera.Url())), crConnected);
        }
        const std::size_t run = Runs() + 1;
        const auto stream = MakeStream();
        const auto video = Live(*stream, 0);
        ASSERT_TRUE(video);
        const auto frames = comkit::Make<RunSink>();
        Advise(video.Get(), frames.Get());
        ASSERT_EQ(video->Start(), S_OK);
        std::atomic<bool> done{false};
        std::thread deliverer([&] {
            for (int picture = 0; !done.load() && picture < 900; ++picture)
                Client(run)->DeliverPicture(RunSequence(run, picture), RunTime(run));
        });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (frames->m_lastRun.load() != static_cast<std::int64_t>(run) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(frames->m_lastRun.load(), static_cast<std::int64_t>(run)) << "pictures came";
        if (shutdown)
            TheCore().Shutdown();
        else
            m_connection->Disconnect();
        frames->m_stoppedThrough.store(static_cast<std::int64_t>(run));
        std::this_thread::sleep_for(100ms); // the deliverer goes on meanwhile
        done.store(true);
        deliverer.join();
        EXPECT_EQ(frames->m_late.load(), 0);
        EXPECT_TRUE(Client(run)->m_stopped.load());
        EXPECT_EQ(video->Stop(), S_OK);
    }
}

TEST_F(DataStreamRuns, TheHostGetsNothingThatAStoppedRunsClientStillDelivers)
{
    const auto stream = MakeStream();
    auto& clients = m_clients;
    comkit::Ptr<IUnknown> unknown;
    ASSERT_EQ(stream->GetLiveStream(0, unknown.Put()), S_OK);
    comkit::Ptr<IOpenLiveStream2> video;
    ASSERT_HRESULT_SUCCEEDED(unknown->QueryInterface(IID_IOpenLiveStream2, video.PutVoid()));
    comkit::Ptr<IConnectionPointContainer> container;
    comkit::Ptr<IConnectionPoint> point;
    ASSERT_HRESULT_SUCCEEDED(video->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(IID_IOpenLiveStreamEvents2, point.Put()));
    const auto sink = comkit::Make<CountingSink>();
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(point->Advise(static_cast<IOpenLiveStreamEvents2*>(sink.Get()), &cookie));

    ASSERT_EQ(video->Start(), S_OK);
    ASSERT_EQ(video->Stop(), S_OK);
    ASSERT_EQ(video->Start(), S_OK);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_TRUE(clients[0]->m_stopped);
    EXPECT_FALSE(clients[1]->m_stopped);

    clients[0]->DeliverPicture(1); // on its way when the first run stopped
    EXPECT_EQ(sink->m_items.load(), 0) << "a picture of the stopped run";
    clients[1]->DeliverPicture(1);
    EXPECT_EQ(sink->m_items.load(), 1) << "a picture of the running one";

    EXPECT_EQ(video->Stop(), S_OK);
    EXPECT_HRESULT_SUCCEEDED(point->Unadvise(cookie));
}

// H.264 pictures in single NAL unit packets (RFC 6184 5.6), the marker on each picture's slice: a key picture after its
// parameter sets, or a P picture.
std::vector<std::vector<std::uint8_t>> H264Picture(std::uint16_t& sequence, bool key)
{
    const auto packet = [&](std::vector<std::uint8_t> unit, bool marker) {
        std::vector<std::uint8_t> bytes = {0x80,
                                           static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                                           static_cast<std::uint8_t>(sequence >> 8),
                                           static_cast<std::uint8_t>(sequence),
                                           0,
                                           0,
                                           0x20,
                                           0,
                                           1,
                                           2,
                                           3,
                                           4};
        ++sequence;
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        return bytes;
    };
    std::vector<std::vector<std::uint8_t>> packets;
    if (key) {
        packets.push_back(packet({0x67, 0x4D, 0x00, 0x1E, 0xAB, 0x40, 0x50, 0x1E, 0xC8}, false));
        packets.push_back(packet({0x68, 0xEE, 0x3C, 0x80}, false));
    }
    // ITU-T H.264 7.3.3: first_mb_in_slice 0, then slice_type 7 (I) or 5 (P), both ue(v).
    std::vector<std::uint8_t> slice = {key ? std::uint8_t{0x65} : std::uint8_t{0x41},
                                       key ? std::uint8_t{0x88} : std::uint8_t{0x9A}, 0x80, 0x40};
    slice.resize(200, 0x5A);
    packets.push_back(packet(slice, true));
    return packets;
}

// A sink of the data stream's events that keeps the values of its state events (DISPID 3).
class StateEvents : public comkit::FreeThreadedObject<StateEvents, IDispatch> {
public:
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!IsEqualIID(iid, DIID_IDataStreamEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        if (id == 3 && params->cArgs == 2 && params->rgvarg[0].vt == VT_I4) {
            const std::scoped_lock lock(m_mutex);
            m_states.push_back(params->rgvarg[0].lVal);
        }
        return S_OK;
    }
    // The states once that many have come, or what came within a second.
    std::vector<LONG> States(std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + 1s;
        for (;;) {
            {
                const std::scoped_lock lock(m_mutex);
                if (m_states.size() >= count || std::chrono::steady_clock::now() > until)
                    return m_states;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<LONG> m_states;
};

// What reaches one live stream: each item's media, kind, and first and second times in milliseconds.
class ItemRecorder : public comkit::FreeThreadedObject<ItemRecorder, IOpenLiveStreamEvents2> {
public:
    struct Item {
        GUID media{};
        ULONG kind = 0;
        LONGLONG firstMs = 0, secondMs = 0;
    };
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        comkit::Ptr<IStreamItem> item;
        comkit::Ptr<IStreamItem3> first;
        comkit::Ptr<IStreamItem4> second;
        Item got;
        LONGLONG firstTicks = 0, secondTicks = 0;
        ULONG firstPerMs = 0, secondPerMs = 0, uncertainty = 0;
        LONG count = 0;
        if (FAILED(items->Count(&count)) || count != 1 || FAILED(items->Item(1, item.Put())) ||
            FAILED(item->QueryInterface(__uuidof(IStreamItem3), first.PutVoid())) ||
            FAILED(item->QueryInterface(__uuidof(IStreamItem4), second.PutVoid())) ||
            FAILED(first->GetFirstTicks(&firstTicks, &firstPerMs, &uncertainty)) ||
            FAILED(second->GetSecondTicks(&secondTicks, &secondPerMs, &uncertainty)) || firstPerMs == 0 ||
            secondPerMs == 0 || FAILED(item->GetFrameKind(&got.kind)) || FAILED(item->GetMediaId(&got.media))) {
            got.kind = kUnreadable;
        } else {
            got.firstMs = firstTicks / firstPerMs;
            got.secondMs = secondTicks / secondPerMs;
        }
        const std::scoped_lock lock(m_mutex);
        m_items.push_back(got);
        return S_OK;
    }
    std::vector<Item> Items()
    {
        const std::scoped_lock lock(m_mutex);
        return m_items;
    }
    static constexpr ULONG kUnreadable = 0xFFFFFFFF;

private:
    std::mutex m_mutex;
    std::vector<Item> m_items;
};

// The stream's own log lines, at every level, as they are written.
class StreamLog {
public:
    StreamLog()
    {
        ApplyLogFilter(L"data-stream=0");
        zebbase::LogDispatcher::GetInstance()->AddLogger(std::make_unique<zebbase::test::RecordingSink>(m_recording));
    }
    // The lines so far that begin with the prefix.
    std::vector<std::string> Lines(const std::string& prefix)
    {
        zebbase::LogDispatcher::GetInstance()->Flush();
        std::vector<std::string> lines;
        for (const auto& record : m_recording->Records()) {
            if (record.text.starts_with(prefix))
                lines.push_back(record.text);
        }
        return lines;
    }

private:
    std::shared_ptr<zebbase::test::Recording> m_recording = std::make_shared<zebbase::test::Recording>();
};

const GUID kJpegMedia = {0x205F8E46, 0xF735, 0x4A69, {0x95, 0x4F, 0x8F, 0x1A, 0x06, 0xF1, 0xBF, 0x77}};
const GUID kCompanionMedia = {0x24A40526, 0x5830, 0x42D3, {0xAF, 0xAA, 0x0C, 0xC4, 0x04, 0xCA, 0xBB, 0x0F}};

// Each packet in turn, as a running client hands it on: its sequence number is checked against the last one and a gap
// logged, a failure or a transport-stream datagram ends the receiving (the state falls to 5, or 8 once 7 was told)
// and makes the next good packet start the de-encapsulators afresh, and every picture reaches the video live stream
// with the client's times, its companion record the companion live stream, and nothing the audio live stream.
TEST_F(DataStreamRuns, EachPacketIsCheckedCountedAndHandedOnByItsResult)
{
    StreamLog log;
    const auto stream = MakeStream();
    const auto audio = Live(*stream, -1);
    const auto video = Live(*stream, 0);
    const auto companion = Live(*stream, 1);
    ASSERT_TRUE(audio && video && companion);
    const auto audioItems = comkit::Make<ItemRecorder>();
    const auto videoItems = comkit::Make<ItemRecorder>();
    const auto records = comkit::Make<ItemRecorder>();
    Advise(audio.Get(), audioItems.Get());
    Advise(video.Get(), videoItems.Get());
    Advise(companion.Get(), records.Get());
    const auto states = comkit::Make<StateEvents>();
    {
        comkit::Ptr<IConnectionPointContainer> container;
        comkit::Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        ASSERT_HRESULT_SUCCEEDED(stream->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(DIID_IDataStreamEvents, point.Put()));
        ASSERT_HRESULT_SUCCEEDED(point->Advise(static_cast<IDispatch*>(states.Get()), &cookie));
    }
    ASSERT_EQ(audio->Start(), S_OK);
    ASSERT_EQ(video->Start(), S_OK);
    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_EQ(Runs(), 1u) << "one run for the three live streams";

    enum class Kind { Picture, Unmapped, Headerless, Failure, TransportStream };
    const struct {
        Kind kind;
        std::uint32_t sequenceOrResult;
        const char* line; // the log line that the packet adds, if any
        LONG state;       // ConnectionState after it
        bool picture;     // a picture and its record come
        bool afterLoss;   // the picture follows a loss that the de-encapsulator saw
    } steps[] = {
        {Kind::Picture, 1, nullptr, crConnected, true, false}, // the last number starts at 0
        {Kind::Picture, 2, nullptr, crConnected, true, false},
        {Kind::Failure, ONVIF::arFailed, "APP got exception RTP packet of 0 0 result: 4", crNotConnected, false, false},
        {Kind::Failure, ONVIF::arAuthentication, "APP got exception RTP packet of 0 0 result: 5", crNotConnected, false,
         false},
        {Kind::Picture, 4, "Discontinuity in sequence number, expected 3, got 4", crConnected, true, false},
        {Kind::Picture, 6, "Discontinuity in sequence number, expected 5, got 6", crConnected, true, true},
        {Kind::TransportStream, ONVIF::arTransportStream, "APP got exception RTP packet of 1316 1048576 result: 1",
         crConnectionLost, false, false},
        {Kind::Picture, 7, nullptr, crConnected, true, false},
        {Kind::Unmapped, 65535, "Discontinuity in sequence number, expected 8, got 65535", crConnected, false, false},
        {Kind::Picture, 0, nullptr, crConnected, true, true},
        {Kind::Headerless, 0, "Discontinuity in sequence number, expected 1, got 0", crConnected, false, false},
        {Kind::Picture, 1, nullptr, crConnected, true, true}, // the packet without header dropped its frame
    };
    const auto client = Client(1);
    std::vector<std::string> lines;
    std::vector<LONG> told;
    std::size_t pictures = 0;
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        const auto& step = steps[n];
        SCOPED_TRACE(testing::Message() << "step " << n);
        // The client's local time of the packet, and the camera's.
        const auto time = zebbase::Time::FromMilliseconds(static_cast<std::int64_t>(100000 + 1000 * n));
        const auto deviceTime = zebbase::Time::FromMilliseconds(static_cast<std::int64_t>(500 + n));
        const auto sequence = static_cast<std::uint16_t>(step.sequenceOrResult);
        switch (step.kind) {
        case Kind::Picture:
            ASSERT_TRUE(
                client->Deliver(Picture(sequence), ONVIF::mtVideo, ONVIF::sstJPEG, time, deviceTime, ONVIF::arPacket));
            break;
        case Kind::Unmapped: // a sub type that no de-encapsulator takes
            ASSERT_TRUE(
                client->Deliver(Picture(sequence), ONVIF::mtVideo, ONVIF::sstMP2T, time, deviceTime, ONVIF::arPacket));
            break;
        case Kind::Headerless:
            ASSERT_TRUE(client->Deliver({0x80, 0x80 | 26, 0, 9, 0}, ONVIF::mtVideo, ONVIF::sstJPEG, time, deviceTime,
                                        ONVIF::arPacket));
            break;
        case Kind::Failure:
            ASSERT_TRUE(client->Deliver({}, ONVIF::mtNone, 0, {}, {}, step.sequenceOrResult));
            break;
        case Kind::TransportStream:
            ASSERT_TRUE(client->Deliver(std::vector<std::uint8_t>(1316, 0x47), ONVIF::mtVideo, ONVIF::sstMP2T, time, {},
                                        step.sequenceOrResult));
            break;
        }
        if (step.line)
            lines.push_back(step.line);
        std::vector<std::string> got = log.Lines("Discontinuity");
        for (const auto& line : log.Lines("APP got exception"))
            got.push_back(line);
        std::vector<std::string> expected = lines;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);

        LONG state = 0;
        EXPECT_EQ(stream->get_ConnectionState(&state), S_OK);
        EXPECT_EQ(state, step.state);
        if (told.empty() ? step.state != crConnected : told.back() != step.state)
            told.push_back(step.state);
        EXPECT_EQ(states->States(told.size()), told) << "the state events";

        if (step.picture)
            ++pictures;
        const auto frames = videoItems->Items();
        const auto companions = records->Items();
        ASSERT_EQ(frames.size(), pictures);
        ASSERT_EQ(companions.size(), pictures);
        if (!step.picture)
            continue;
        const auto& frame = frames.back();
        EXPECT_TRUE(IsEqualGUID(frame.media, kJpegMedia));
        EXPECT_EQ(frame.firstMs, 500 + static_cast<LONGLONG>(n)) << "the camera's time";
        // After a loss the de-encapsulator sets its clock afresh, from the arrival.
        if (!step.afterLoss) {
            EXPECT_EQ(frame.secondMs, 100000 + 1000 * static_cast<LONGLONG>(n)) << "the client's time of the picture";
        }
        EXPECT_EQ((frame.kind & RunSink::kAfterLoss) != 0, step.afterLoss) << std::hex << frame.kind;
        const auto& record = companions.back();
        EXPECT_TRUE(IsEqualGUID(record.media, kCompanionMedia));
        EXPECT_EQ(record.firstMs, frame.firstMs);
        EXPECT_EQ(record.secondMs, frame.secondMs);
    }
    EXPECT_TRUE(audioItems->Items().empty()) << "a video stream's pictures on its audio live stream";

    // A picture without the camera's time has minus infinity as its first time.
    ASSERT_TRUE(client->Deliver(Picture(2), ONVIF::mtVideo, ONVIF::sstJPEG, zebbase::Time::Now(), zebbase::Time(),
                                ONVIF::arPacket));
    const auto frames = videoItems->Items();
    ASSERT_EQ(frames.size(), pictures + 1);
    EXPECT_LT(frames.back().firstMs, -1'000'000'000'000LL);
    EXPECT_EQ(companion->Stop(), S_OK);
    EXPECT_EQ(video->Stop(), S_OK);
    EXPECT_EQ(audio->Stop(), S_OK);
}

// Which frames ask the camera for a key frame: the first P frame of a run at once, then every 17th P frame until a key
// frame comes; a host's request or a loss only after 17 P frames, and not at all when a key frame comes first; a
// failure starts the rule afresh.
TEST_F(DataStreamRuns, KeyFramesAreAskedForByTheRuleOfTheFrames)
{
    StreamLog log;
    const auto stream = MakeStream();
    const auto video = Live(*stream, 0);
    ASSERT_TRUE(video);
    const auto frames = comkit::Make<ItemRecorder>();
    Advise(video.Get(), frames.Get());
    ASSERT_EQ(video->Start(), S_OK);
    const auto client = Client(1);
    std::uint16_t sequence = 1;
    std::size_t delivered = 0;
    const auto feed = [&](const std::string& script) {
        for (const char frame : script) {
            switch (frame) {
            case 'I':
            case 'P':
                for (const auto& packet : H264Picture(sequence, frame == 'I'))
                    ASSERT_TRUE(client->Deliver(packet, ONVIF::mtVideo, ONVIF::sstH264, zebbase::Time::Now(),
                                                zebbase::Time::Now(), ONVIF::arPacket));
                ++delivered;
                break;
            case 'h': // the host asks
                EXPECT_EQ(video->RequestKeyFrame(), S_OK);
                break;
            case 'g': // a packet lost before the next picture
                ++sequence;
                break;
            case 'f':
                ASSERT_TRUE(client->Deliver({}, ONVIF::mtNone, 0, {}, {}, ONVIF::arFailed));
                break;
            }
        }
    };
    const auto P = [](std::size_t count) { return std::string(count, 'P'); };
    const struct {
        std::string frames;
        std::size_t requests; // all sent so far
    } steps[] = {
        {"P", 1},
        {P(16), 1},
        {"P", 2},
        {P(16) + "I", 2},
        {P(40), 2}, // a key frame came: nothing more is asked
        {"h" + P(16), 2},
        {"P", 3},
        {"hh" + P(16) + "I" + P(20), 3}, // two requests are one, and a key frame answers it
        {"gP" + P(15), 3},               // a loss
        {"P", 4},
        {"I" + P(5) + "fP", 5}, // after a failure, the first P frame asks at once
        {"I" + P(30), 5},
    };
    for (const auto& [script, requests] : steps) {
        SCOPED_TRACE(script);
        feed(script);
        EXPECT_EQ(frames->Items().size(), delivered) << "every frame reaches the host";
        EXPECT_EQ(log.Lines("Sending I-Frame request to ").size(), requests);
    }
    EXPECT_EQ(log.Lines("Queuing I-Frame request to ").size(), 3u) << "one line for each of the host's requests";
    EXPECT_EQ(video->Stop(), S_OK);
    // Each request reached the camera, for the stream's profile.
    const auto token = m_connection->GetDevice()->GetDeviceInfo().profiles.front().token;
    auto until = std::chrono::steady_clock::now() + 5s;
    while (m_camera.Calls("SetSynchronizationPoint").size() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    const auto calls = m_camera.Calls("SetSynchronizationPoint");
    ASSERT_EQ(calls.size(), 5u);
    for (const auto& call : calls)
        EXPECT_NE(ONVIF::test::Camera::Field(call, "body").find(">" + token + "</"), std::string::npos) << call;
}

// Holds the first record that begins with that text and comes while it is armed, on the thread that writes it, until
// the test lets it go. A record of level 3 is written on the thread that logs it, so the writer waits there.
class HoldingSink : public zebbase::ILogger {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false, holding = false, released = false;
    };
    HoldingSink(std::shared_ptr<Gate> gate, std::string text) : m_gate(std::move(gate)), m_text(std::move(text)) {}
    void Log(const zebbase::LogEntry& entry) override
    {
        std::unique_lock lock(m_gate->mutex);
        if (!m_gate->armed || !entry.Text().starts_with(m_text))
            return;
        m_gate->armed = false;
        m_gate->holding = true;
        m_gate->changed.notify_all();
        m_gate->changed.wait_for(lock, 10s, [&] { return m_gate->released; });
    }

private:
    const std::shared_ptr<Gate> m_gate;
    const std::string m_text;
};

// A packet of a run is held after its run check, before it would take the reset that its run's failure asked for,
// while another thread stops the run: the packet is still the run's, and the reset that the stop sets for the next
// run must not go to it. The packet is held where the stream tells the event manager that it receives again: for a
// stream made on a single-threaded apartment's thread that has ended, the manager says in a log line of level 3,
// written on the packet's thread, that it can't wake that thread.
TEST_F(DataStreamRuns, TheNextRunStartsWithItsResetWhileAPacketOfTheStoppedRunIsHeld)
{
    const auto gate = std::make_shared<HoldingSink::Gate>();
    zebbase::LogDispatcher::GetInstance()->AddLogger(
        std::make_unique<HoldingSink>(gate, "Unable to post message to GUI thread"));
    comkit::Ptr<DataStream> stream;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        stream = MakeStream();
        CoUninitialize();
    }).join(); // the stream's events find no thread to run on
    ASSERT_TRUE(stream);
    const auto video = Live(*stream, 0);
    ASSERT_TRUE(video);
    const auto frames = comkit::Make<ItemRecorder>();
    Advise(video.Get(), frames.Get());

    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(video->Start(), S_OK);
        const auto client = Client(static_cast<std::size_t>(round));
        ASSERT_TRUE(client);
        const auto base = static_cast<std::uint16_t>(round * 1000);
        // The first picture of the run: no loss after the reset that the last stop asked for.
        ASSERT_TRUE(client->Deliver(Picture(base), ONVIF::mtVideo, ONVIF::sstJPEG, zebbase::Time::Now(),
                                    zebbase::Time::Now(), ONVIF::arPacket));
        const auto items = frames->Items();
        ASSERT_EQ(items.size(), static_cast<std::size_t>(round));
        EXPECT_EQ(items.back().kind & RunSink::kAfterLoss, 0u) << "the run's first picture follows the last run's";

        ASSERT_TRUE(client->Deliver({}, ONVIF::mtNone, 0, {}, {}, ONVIF::arFailed)); // not receiving now
        {
            const std::scoped_lock lock(gate->mutex);
            gate->armed = true;
            gate->released = false;
        }
        std::thread packet([&] {
            client->Deliver(Picture(static_cast<std::uint16_t>(base + 1)), ONVIF::mtVideo, ONVIF::sstJPEG,
                            zebbase::Time::Now(), zebbase::Time::Now(), ONVIF::arPacket);
        });
        {
            std::unique_lock lock(gate->mutex);
            EXPECT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->holding; })) << "the packet was held";
        }
        std::thread stopper([&] { EXPECT_EQ(video->Stop(), S_OK); });
        // Time for the stop to end the run and come to wait for the packet; a stop that comes later, on a busy
        // machine, only makes this round prove less.
        std::this_thread::sleep_for(200ms);
        {
            const std::scoped_lock lock(gate->mutex);
            gate->holding = false;
            gate->released = true;
        }
        gate->changed.notify_all();
        packet.join();
        stopper.join();
        EXPECT_EQ(frames->Items().size(), static_cast<std::size_t>(round)) << "the held packet's picture";
    }
}

} // namespace
} // namespace onviftqv
