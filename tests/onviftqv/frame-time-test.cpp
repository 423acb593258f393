// The times of a live stream's frames: they step by the stream's RTP clock, whatever the network does to the packets,
// and follow the sender's reports.
#include "dll-fixture.h"
#include "onvif/session/camera.h"
#include "support/process.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

constexpr LONGLONG kTicksPerMs = 90;

// The second time of every item that reaches a live stream, in ticks.
class TimesSink : public comkit::FreeThreadedObject<TimesSink, IOpenLiveStreamEvents2>, public Received<LONGLONG> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        Ptr<IStreamItem> item;
        if (FAILED(items->Item(1, item.Put())))
            return E_INVALIDARG;
        const auto timed = item.As<IStreamItem4>();
        LONGLONG ticks = 0;
        ULONG perMs = 0, uncertainty = 0;
        if (!timed || FAILED(timed->GetSecondTicks(&ticks, &perMs, &uncertainty)) || perMs != kTicksPerMs)
            return E_INVALIDARG;
        Add(ticks);
        return S_OK;
    }
};

class FrameTimes : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        Start();
    }
};

// 25 frames a second, each packet up to 30 ms early or late; from frame 75 on the sender's reports put the stream
// 500 ms later.
TEST_F(FrameTimes, StepByTheRtpClockAndFollowTheSenderReports)
{
    constexpr int kFrames = 120, kShiftAt = 75;
    constexpr LONGLONG kStep = 40 * kTicksPerMs, kShift = 500 * kTicksPerMs, kTolerance = 1 * kTicksPerMs;
    ::test::Process peer(::test::Python + " tests/onviftqv/jitter-peer.py jpeg " + std::to_string(kFrames) + " 30 " +
                         std::to_string(kShiftAt) + " 500");
    const auto port = peer.ReadLine();
    ASSERT_TRUE(port);
    Camera camera("{\"stream\": {\"port\": " + *port + "}}");
    const auto w = Watch(camera.Url(), 1);
    ASSERT_TRUE(w.live);
    const auto times = comkit::Make<TimesSink>();
    LoadedDll::Advise(w.live.Get(), IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(times.Get()));
    ASSERT_EQ(w.live->Start(), S_OK);
    const auto got = times->WaitFor(kFrames, 15s);
    EXPECT_EQ(w.live->Stop(), S_OK);
    EXPECT_EQ(w.c.proxy->Disconnect(), S_OK);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kFrames)) << "every frame came";

    for (int n = 1; n < kFrames; ++n) {
        const LONGLONG expected = n == kShiftAt ? kStep + kShift : kStep;
        EXPECT_NEAR(got[n] - got[n - 1], expected, kTolerance) << "frame " << n;
    }
}

} // namespace
} // namespace onviftqv::test
