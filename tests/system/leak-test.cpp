// What many rounds of the host's work leave behind: after a warm-up, rounds of connect, stream, stop and disconnect
// on one proxy keep the DLL's heaps, the process's handles and threads level, leave the camera no RTSP session, the
// core no other COM object and the host no buffer held; and the core starts and stops again and again.
#include "support/own-process.h"
#include "system-fixture.h"

#include <cwchar>

namespace onviftqv::test {
namespace {

// What the process uses, as the core's report and the system give it.
struct Usage {
    long long allocations = 0; // in both of the DLL's heaps
    long long bytes = 0;
    DWORD handles = 0;
    int threads = 0;
};

std::wostream& operator<<(std::wostream& out, const Usage& usage)
{
    return out << usage.allocations << L" allocations of " << usage.bytes << L" bytes, " << usage.handles
               << L" handles, " << usage.threads << L" threads";
}

std::wstring Report(IOpenTQVCore* core)
{
    BSTR report = nullptr;
    EXPECT_EQ(core->GetReport(&report), S_OK);
    std::wstring text(report ? report : L"", report ? SysStringLen(report) : 0);
    SysFreeString(report);
    return text;
}

// Adds what a heap's line of the report says: "NAME   N allocations, Mb allocated memory, ...".
void AddHeap(const std::wstring& report, const wchar_t* name, Usage& usage)
{
    const auto at = report.find(name);
    ASSERT_NE(at, std::wstring::npos) << name;
    wchar_t* end = nullptr;
    usage.allocations += std::wcstoll(report.c_str() + at + std::wcslen(name), &end, 10);
    ASSERT_EQ(std::wcsncmp(end, L" allocations, ", 14), 0) << name;
    usage.bytes += std::wcstoll(end + 14, &end, 10);
}

Usage Measure(IOpenTQVCore* core)
{
    Usage usage;
    const auto report = Report(core);
    AddHeap(report, L"m_defaultHeap:", usage);
    AddHeap(report, L"m_segmentHeap:", usage);
    usage.handles = ::test::OpenHandles();
    usage.threads = static_cast<int>(::test::OwnThreads());
    return usage;
}

constexpr int kWarmUp = 20;
constexpr int kRounds = 200;
constexpr const wchar_t* kOnlyTheCore = L"There is 1 COM object still alive in 1 thread!";

class Rounds : public SystemTest {
protected:
    // One round on the given proxy: connect, three frames, stop, disconnect.
    void Round(IOpenDeviceConnect* connect)
    {
        Ptr<IDeviceProxy> proxy;
        ASSERT_EQ(ConnectTo(connect, m_camera->Url(), &proxy), crConnected);
        {
            const auto stream = MakeStream(proxy.Get(), Transport::Udp);
            ASSERT_TRUE(stream);
            const auto live = Live(stream.Get(), 0);
            const auto frames = comkit::Make<FrameSink>();
            Ptr<IConnectionPoint> point;
            ASSERT_EQ(
                live.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IOpenLiveStreamEvents2, point.Put()),
                S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(point->Advise(static_cast<IOpenLiveStreamEvents2*>(frames.Get()), &cookie), S_OK);
            ASSERT_EQ(live->Start(), S_OK);
            EXPECT_GE(frames->WaitFor(3, 30s).size(), 3u);
            EXPECT_EQ(live->Stop(), S_OK);
            EXPECT_EQ(point->Unadvise(cookie), S_OK);
        }
        EXPECT_EQ(proxy->Disconnect(), S_OK);
    }

    // The core's report once it holds, within a limit: the proxy's posted events have run and released what they
    // held.
    template <class Test>
    std::wstring SettledReport(Test test)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        auto report = Report(m_core.Get());
        while (!test(report) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            report = Report(m_core.Get());
        }
        return report;
    }
    std::wstring SettledReport()
    {
        return SettledReport(
            [](const std::wstring& report) { return report.find(kOnlyTheCore) != std::wstring::npos; });
    }

    // What the process uses once the last round has wound down: its sockets' aborted reads have completed on pool
    // threads and released what they held, which takes a moment after the host's calls have returned. The figures
    // must hold for two seconds, within a limit; the threads are left out, since the pool lets idle threads go on
    // its own schedule.
    Usage AtRest()
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        auto last = Measure(m_core.Get());
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - since < 2s && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(250ms);
            const auto now = Measure(m_core.Get());
            if (now.allocations != last.allocations || now.bytes != last.bytes || now.handles != last.handles)
                since = std::chrono::steady_clock::now();
            last = now;
        }
        return last;
    }

    // The report's list of live COM objects.
    static std::wstring Objects(const std::wstring& report)
    {
        const auto begin = report.find(L"COM objects");
        return report.substr(begin, report.find(L"Heap memory") - begin);
    }

    std::size_t CameraRecords(const std::string& text) const
    {
        std::size_t count = 0;
        for (const auto& line : m_camera->Calls())
            count += line.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(Rounds, OfConnectStreamStopAndDisconnectOnOneProxyLeaveNothingBehind)
{
    StartCamera();
    auto connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
    for (int round = 0; round < kWarmUp && !HasFailure(); ++round)
        Round(connect.Get());
    // The proxy keeps the last connection's inputs until the next connection or its release; no stream is left.
    const auto warm = Objects(SettledReport(
        [](const std::wstring& report) { return Objects(report).find(L"DataStream") == std::wstring::npos; }));
    EXPECT_EQ(warm.find(L"DataStream"), std::wstring::npos) << warm;
    const auto settled = [&](const std::wstring& report) { return Objects(report) == warm; };
    const auto before = AtRest();
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD flags = 0;
    EXPECT_TRUE(reinterpret_cast<std::uintptr_t>(event) < ::test::kLargestHandle && GetHandleInformation(event, &flags))
        << "the handles are counted";
    CloseHandle(event);
    Usage halfway;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        Round(connect.Get());
        if (round == kRounds / 2 - 1) {
            SettledReport(settled);
            halfway = AtRest();
        }
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Objects(SettledReport(settled)), warm);
    const auto after = AtRest();
    connect.Reset();
    const auto report = SettledReport();
    std::wcout << L"after the warm-up: " << before << L"\nafter " << kRounds / 2 << L" rounds: " << halfway
               << L"\nafter " << kRounds << L" rounds: " << after << L"\n";

    // A leak of one allocation or handle a round shows as a growth of a hundred in each half, above the few that
    // come and go with the pool's and the log's work; a leaked object costs more than 64 bytes.
    constexpr long long kHalf = kRounds / 2;
    EXPECT_LT(after.allocations - before.allocations, kHalf);
    EXPECT_LT(after.allocations - halfway.allocations, kHalf / 2);
    EXPECT_LT(after.bytes - before.bytes, kRounds * 64);
    EXPECT_LT(after.bytes - halfway.bytes, kHalf * 64);
    EXPECT_LT(static_cast<long long>(after.handles) - before.handles, kHalf);
    EXPECT_LT(static_cast<long long>(after.handles) - halfway.handles, kHalf / 2);
    EXPECT_LE(after.threads, before.threads + 2);

    EXPECT_NE(report.find(kOnlyTheCore), std::wstring::npos) << report;
    const auto made = CameraRecords("\"rtsp\": \"new-session\"");
    EXPECT_EQ(made, static_cast<std::size_t>(kWarmUp + kRounds));
    EXPECT_EQ(CameraRecords("\"rtsp\": \"session-removed\""), made) << "sessions left on the camera";
    std::size_t held = 0;
    const auto buffers = m_hostCore->Buffers();
    for (const auto& buffer : buffers) {
        buffer->AddRef();
        held += buffer->Release() > 2; // the core's list and this copy
    }
    EXPECT_GT(buffers.size(), static_cast<std::size_t>(3 * kRounds));
    EXPECT_EQ(held, 0u) << "host buffers still held";
}

TEST_F(Rounds, OfStartUpAndShutDownEachDeliverFramesAndEndWithOnlyTheCore)
{
    StartCamera();
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        if (round > 0)
            Start();
        Round(Create<IOpenDeviceConnect>(CLSID_DeviceProxy).Get());
        ASSERT_EQ(m_core->Shutdown(), S_OK);
        EXPECT_NE(SettledReport().find(kOnlyTheCore), std::wstring::npos) << "round " << round;
    }
}

} // namespace
} // namespace onviftqv::test
