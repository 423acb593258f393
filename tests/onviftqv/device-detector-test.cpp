// The device detector as the host meets it, from the DLL's class factory, against the simulated camera in a network
// namespace of the test's own: events on the creating thread in both kinds of apartment, and its start and stop in
// every order.
#include <gtest/gtest.h>

#include <ocidl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "dll-fixture.h"
#include "ombvopen.h"
#include "onvif/discovery/discovery-camera.h"
#include "onviftqv.h"
#include "rvk.h"
#include "support/process.h"

namespace {

using comkit::Ptr;
using namespace std::chrono_literals;

std::string Narrow(BSTR text)
{
    const int length = static_cast<int>(SysStringLen(text));
    std::string narrow(static_cast<std::size_t>(length) * 3, '\0');
    narrow.resize(WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), length * 3, nullptr, nullptr));
    return narrow;
}

// What the detector fires, as lines "found NAME IP URL..." and "lost URL TYPE", with the thread of each call. A sink
// may be told to stop the detector from inside its call.
class DetectSink : public comkit::FreeThreadedObject<DetectSink, IOpenDeviceDetectEvents> {
public:
    HRESULT STDMETHODCALLTYPE Reserved1() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeviceLost(BSTR address, AddressTypeEnum type) override
    {
        Add("lost " + Narrow(address) + " " + std::to_string(type));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeviceFound(IDeviceInfo* info) override
    {
        BSTR name = nullptr, ip = nullptr, url = nullptr;
        info->get_Name(&name);
        info->get_IPAddress(&ip);
        info->get_URL(&url);
        // The details first: a test that has seen the line reads them next, while an MTA sink may still be here.
        AddDetails(info);
        Add("found " + Narrow(name) + " " + Narrow(ip) + " " + Narrow(url));
        SysFreeString(name);
        SysFreeString(ip);
        SysFreeString(url);
        if (stopInside)
            stopInside->Stop();
        return S_OK;
    }

    std::vector<std::string> Lines()
    {
        const std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    std::vector<DWORD> Threads()
    {
        const std::scoped_lock lock(m_mutex);
        return m_threads;
    }
    // For each device found, "audio N urls URL..." in the order of its URL list.
    std::vector<std::string> Details()
    {
        const std::scoped_lock lock(m_mutex);
        return m_details;
    }

    Ptr<IOpenDeviceDetect> stopInside;

private:
    void AddDetails(IDeviceInfo* info)
    {
        VARIANT_BOOL audio = VARIANT_FALSE;
        info->get_Audio(&audio);
        std::string details = std::string("audio ") + (audio ? "1" : "0") + " urls";
        SAFEARRAY* urls = nullptr;
        LONG low = 0, high = -1;
        Ptr<IDeviceInfo2> second;
        if (SUCCEEDED(info->QueryInterface(__uuidof(IDeviceInfo2), second.PutVoid())) &&
            SUCCEEDED(second->get_URLs(&urls)) && urls) {
            SafeArrayGetLBound(urls, 1, &low);
            SafeArrayGetUBound(urls, 1, &high);
        }
        for (LONG n = low; n <= high; ++n) {
            BSTR url = nullptr;
            SafeArrayGetElement(urls, &n, &url);
            details += " " + Narrow(url);
            SysFreeString(url);
        }
        if (urls)
            SafeArrayDestroy(urls);
        const std::scoped_lock lock(m_mutex);
        m_details.push_back(std::move(details));
    }
    void Add(std::string line)
    {
        const std::scoped_lock lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_threads.push_back(GetCurrentThreadId());
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<DWORD> m_threads;
    std::vector<std::string> m_details;
};

// Wine keeps a descriptor in this process for each socket that it uses, so a socket left open shows here.
std::size_t OpenSockets()
{
    std::ifstream stat("Z:/proc/self/stat");
    long long linuxProcess = 0;
    stat >> linuxProcess;
    return std::stoul(test::Shell("ls -l /proc/" + std::to_string(linuxProcess) + "/fd | grep -c 'socket:' || true"));
}

class DetectorTest : public testing::TestWithParam<DWORD>, protected onviftqv::test::LoadedDll {
protected:
    void SetUp() override
    {
        Open(GetParam());
        m_record = test::Shell("mktemp");
        m_record.pop_back();
    }
    void TearDown() override { Close(HasFailure()); }

    Ptr<IOpenDeviceDetect> Detector(const Ptr<DetectSink>& sink)
    {
        auto detector = Create<IOpenDeviceDetect>(CLSID_DeviceDetector);
        Advise(detector.Get(), IID_IOpenDeviceDetectEvents, static_cast<IOpenDeviceDetectEvents*>(sink.Get()));
        return detector;
    }
    // With the proxy started: a detector that runs.
    Ptr<IOpenDeviceDetect> Running(const Ptr<DetectSink>& sink)
    {
        Start();
        auto detector = Detector(sink);
        EXPECT_EQ(detector->Start(), S_OK);
        return detector;
    }

    // Pumps this thread's messages, which a single-threaded apartment needs for its events, until done or the time
    // is up.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string m_record;
};

TEST_P(DetectorTest, FiresFoundAndLostOnTheCreatingThread)
{
    Start();
    const auto sink = comkit::Make<DetectSink>();
    const auto detector = Detector(sink);
    // The camera is up first, so that it hears the first round's Probes and answers them.
    test::Camera camera(test::CameraA, "Caf%C3%A9", m_record);
    ASSERT_EQ(detector->SetSearchScope(1), S_OK);
    ASSERT_EQ(detector->Start(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !sink->Lines().empty(); }, 5s));
    camera.SayBye();
    ASSERT_TRUE(PumpUntil([&] { return sink->Lines().size() >= 2; }, 5s));
    EXPECT_EQ(sink->Lines(),
              (std::vector<std::string>{"found Caf\xC3\xA9 127.0.0.1 " + camera.url, "lost " + camera.url + " 2"}));
    for (const DWORD thread : sink->Threads()) {
        if (GetParam() == COINIT_APARTMENTTHREADED)
            EXPECT_EQ(thread, GetCurrentThreadId());
        else
            EXPECT_NE(thread, GetCurrentThreadId());
    }
    const auto wide = test::Shell("grep -c '\"hops\": 32' " + m_record + " || true");
    EXPECT_GT(std::stoi(wide), 0) << "the Probes left with the scope's hop limit";
    EXPECT_EQ(detector->Stop(), S_OK);
}

TEST_P(DetectorTest, StartsAndStopsInEveryOrderWithoutHangingOrLeaking)
{
    const auto sink = comkit::Make<DetectSink>();
    const auto detector = Detector(sink);
    EXPECT_EQ(detector->Start(), E_UNEXPECTED) << "the proxy is not started";
    EXPECT_EQ(detector->Stop(), S_OK);
    Start();
    const auto before = OpenSockets();
    EXPECT_EQ(detector->Start(), S_OK);
    EXPECT_EQ(detector->Start(), S_OK);
    EXPECT_GT(OpenSockets(), before);
    EXPECT_EQ(detector->Stop(), S_OK);
    EXPECT_EQ(detector->Stop(), S_OK);
    EXPECT_EQ(OpenSockets(), before);

    // Stopped from inside its own event.
    sink->stopInside = detector;
    EXPECT_EQ(detector->Start(), S_OK);
    {
        test::Camera camera(test::CameraA, "inside", m_record);
        EXPECT_TRUE(PumpUntil([&] { return !sink->Lines().empty(); }, 5s));
    }
    sink->stopInside.Reset();
    EXPECT_EQ(OpenSockets(), before); // the camera's channel was one too

    // The proxy's shut-down ends a running detector, whose Stop then has nothing left to do.
    EXPECT_EQ(detector->Start(), S_OK);
    m_core->Shutdown();
    EXPECT_EQ(detector->Stop(), S_OK);
    EXPECT_EQ(OpenSockets(), before);
    EXPECT_EQ(detector->Start(), E_UNEXPECTED);
}

// The host may start detectors on one thread while another stops and starts the proxy: each Start either runs, and is
// then ended by the next shut-down, or loses and says so; none reaches the network after the runtime has gone.
TEST_P(DetectorTest, StartsWhileTheProxyStartsAndStopsOnAnotherThread)
{
    const auto sink = comkit::Make<DetectSink>();
    std::vector<Ptr<IOpenDeviceDetect>> detectors;
    for (int n = 0; n < 3; ++n)
        detectors.push_back(Detector(sink));
    const auto before = OpenSockets();
    std::atomic<bool> cycling{true};
    std::thread host([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (int round = 0; round < 30; ++round) {
            EXPECT_EQ(m_core->Startup(m_hostCore.Get()), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
            EXPECT_EQ(m_core->Shutdown(), S_OK);
        }
        cycling = false;
        CoUninitialize();
    });
    std::size_t started = 0, refused = 0;
    for (std::size_t n = 0; cycling; ++n) {
        const HRESULT result = detectors[n % detectors.size()]->Start();
        EXPECT_TRUE(result == S_OK || result == E_UNEXPECTED) << std::hex << result;
        ++(result == S_OK ? started : refused);
    }
    host.join();
    EXPECT_EQ(OpenSockets(), before) << "a run outlived the last shut-down (" << started << " started, " << refused
                                     << " refused)";
    for (const auto& detector : detectors) {
        EXPECT_EQ(detector->Start(), E_UNEXPECTED);
        EXPECT_EQ(detector->Stop(), S_OK);
    }
}

// The host's address is the first http URL on an IPv4 host, whatever the order that the device announced; the other
// URLs follow in that order. The camera says it sends video, and nothing of audio.
TEST_P(DetectorTest, DescribesADeviceByItsHttpAddressFirst)
{
    const auto sink = comkit::Make<DetectSink>();
    const auto detector = Running(sink);
    const std::string http = "http://10.9.0.1:8080/onvif/device_service";
    test::Camera camera(test::CameraA, "order", m_record, "https://10.9.0.1/secure http://[::1]/v6 " + http);
    ASSERT_TRUE(PumpUntil([&] { return !sink->Lines().empty(); }, 5s));
    EXPECT_EQ(sink->Lines(), std::vector<std::string>{"found order 10.9.0.1 " + http});
    EXPECT_EQ(sink->Details(),
              std::vector<std::string>{"audio 0 urls " + http + " https://10.9.0.1/secure http://[::1]/v6"});
    EXPECT_EQ(detector->Stop(), S_OK);
}

// A new device at a known address (a replaced camera) keeps the address found until the last device there has gone.
TEST_P(DetectorTest, LosesAnAddressOnlyWhenItsLastDeviceHasGone)
{
    const auto sink = comkit::Make<DetectSink>();
    const auto detector = Running(sink);
    const std::string shared = "http://10.9.0.1:8080/onvif/device_service";
    test::Camera first(test::CameraA, "old", m_record, shared);
    ASSERT_TRUE(PumpUntil([&] { return sink->Lines().size() >= 1; }, 5s));
    test::Camera second(test::CameraB, "new", m_record, shared);
    ASSERT_TRUE(PumpUntil([&] { return sink->Lines().size() >= 2; }, 5s));
    first.SayBye();
    EXPECT_FALSE(PumpUntil([&] { return sink->Lines().size() >= 3; }, 500ms));
    second.SayBye();
    ASSERT_TRUE(PumpUntil([&] { return sink->Lines().size() >= 3; }, 5s));
    EXPECT_EQ(sink->Lines(), (std::vector<std::string>{"found old 10.9.0.1 " + shared, "found new 10.9.0.1 " + shared,
                                                       "lost " + shared + " 2"}));
    EXPECT_EQ(detector->Stop(), S_OK);
}

// With no interface but the loopback's 127.0.0.1, no socket opens: Start succeeds and nothing follows.
TEST_P(DetectorTest, StartsWithNoInterfaceAndReportsNothing)
{
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; ip addr del 10.9.0.1/24 dev lo");
    Start();
    const auto sink = comkit::Make<DetectSink>();
    const auto detector = Detector(sink);
    EXPECT_EQ(detector->Start(), S_OK);
    test::Camera camera(test::CameraA, "unseen", m_record);
    EXPECT_FALSE(PumpUntil([&] { return !sink->Lines().empty(); }, 1500ms));
    EXPECT_EQ(detector->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Apartments, DetectorTest, testing::Values(COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED),
                         [](const testing::TestParamInfo<DWORD>& info) {
                             return info.param == COINIT_MULTITHREADED ? "Multithreaded" : "SingleThreaded";
                         });

} // namespace
