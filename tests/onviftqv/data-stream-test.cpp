// A data stream's runs, with clients of the test's own in place of the RTSP client: what a stopped run's client still
// delivers never reaches the host, whatever runs after it.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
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

// Keeps the consumer that the stream gives it, for the test to deliver packets through.
class CapturingClient : public StreamClient {
public:
    void SetCredentials(const std::wstring&, const std::wstring&) override {}
    void SetRetryDelay(const zebbase::Time&) override {}
    void Start(ONVIF::AdvancedRTSPClient::UriRequestFactory, std::uint32_t, std::uint32_t, std::uint32_t,
               ONVIF::AdvancedRTSPClient::Consumer consumer) override
    {
        m_consumer = std::move(consumer);
    }
    void Stop() override { m_stopped = true; }

    // One JPEG picture in one packet (RFC 2435 3.1: type 1, Q 50, 16 by 16 pixels), the marker set.
    void DeliverPicture(std::uint16_t sequence)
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
        const auto now = zebbase::Time::Now();
        m_consumer(packet.data(), packet.size(), ONVIF::mtVideo, ONVIF::sstJPEG, now, now, ONVIF::arPacket);
    }

    ONVIF::AdvancedRTSPClient::Consumer m_consumer;
    bool m_stopped = false;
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

    const ONVIF::test::Camera m_camera;
    const comkit::Ptr<host::Core> m_host = comkit::Make<host::Core>();
    const std::shared_ptr<DeviceProxyInternal> m_connection = std::make_shared<DeviceProxyInternal>();
};

TEST_F(DataStreamRuns, TheHostGetsNothingThatAStoppedRunsClientStillDelivers)
{
    std::vector<std::shared_ptr<CapturingClient>> clients;
    StreamSettings settings;
    settings.profileToken = m_connection->GetDevice()->GetDeviceInfo().profiles.front().token;
    const auto stream = comkit::Make<DataStream>(m_connection, nullptr, MediaKind::Video, settings, [&] {
        clients.push_back(std::make_shared<CapturingClient>());
        return clients.back();
    });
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
