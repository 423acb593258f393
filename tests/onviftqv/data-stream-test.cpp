// A data stream's runs, with clients of the test's own in place of the RTSP client: what a stopped run's client still
// delivers never reaches the host, whatever runs after it, and each run starts afresh.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

} // namespace
} // namespace onviftqv
