// Faults of the camera and of its RTP, met through the DLL's COM interfaces while an H.264 stream runs: neither a
// crash nor a hang, the connection states that the proxy and the stream report, and frames again once the camera is
// sound.
#include "system-fixture.h"

namespace onviftqv::test {
namespace {

class Faults;

// What the frames show of the fault.
enum class Marks {
    Any,
    Loss,         // frames after lost, doubled or reordered packets say that they follow a gap
    Unbroken,     // no frame follows a gap, and the pictures' times run on in steps of a frame
    KeyFrameAsked // the first frame is no key frame, and the proxy asks the camera for one
};

struct FaultCase {
    const char* name;
    CameraSettings camera;
    Transport transport;
    void (Faults::*fault)();       // what befalls the camera while frames flow; none when it misbehaves throughout
    std::vector<LONG> proxyStates; // the proxy's connection-state events, in order
    bool streamFails;              // the stream reports that it lost the camera, then that it has it again
    Marks marks;
};

void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

class Faults : public SystemTest, public testing::WithParamInterface<FaultCase> {
public:
    void KillAndStartAgain()
    {
        KillCamera();
        ASSERT_EQ(m_connection.sink->WaitFor(1, 60s), std::vector<LONG>{crConnectionLost})
            << "the proxy lost the camera";
        StartCamera();
    }

    // The camera comes back with another password, refuses the proxy's calls, and comes back with the first again.
    void ChangePassword()
    {
        KillCamera();
        ASSERT_EQ(m_connection.sink->WaitFor(1, 60s).size(), 1u) << "the proxy lost the camera";
        const auto frames = Frames().size();
        StartCamera({.password = "changed"});
        // A call that the camera refuses is recorded before its operation is read.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (Answered({}, 401) < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_GE(Answered({}, 401), 2u) << "the proxy kept asking with the old password";
        EXPECT_EQ(Frames().size(), frames) << "no frame without the password";
        KillCamera();
        ASSERT_EQ(m_connection.sink->WaitFor(3, 60s).size(), 3u) << "the proxy lost the camera again";
        StartCamera();
    }

    // The stream starts over, so that it asks the camera for its address again.
    void StartStreamAgain()
    {
        ASSERT_EQ(m_live->Stop(), S_OK);
        ASSERT_EQ(m_live->Start(), S_OK);
    }
};

TEST_P(Faults, LeaveTheStatesThatTheProxyAndTheStreamReportAndFramesAgain)
{
    const auto& row = GetParam();
    StartCamera(row.camera);
    StartStream(row.transport);
    ASSERT_GE(m_frames->WaitFor(10, 30s).size(), 10u) << "frames before the fault";
    if (row.fault)
        (this->*row.fault)();
    if (HasFatalFailure())
        return;
    const auto before = Frames().size();
    EXPECT_GE(m_frames->WaitFor(before + 25, 60s).size(), before + 25) << "frames after the fault";

    EXPECT_EQ(m_connection.sink->WaitFor(row.proxyStates.size(), 30s), row.proxyStates);
    const auto streamStates = WaitUntil(
        *m_streamStates, [](const auto& states) { return !states.empty() && states.back() == crConnected; },
        row.streamFails ? 30s : 0s);
    if (row.streamFails) {
        ASSERT_FALSE(streamStates.empty());
        EXPECT_EQ(streamStates.back(), crConnected);
        // No event of 7 came before, so the stream has never been known as connected: it was "not connected".
        for (std::size_t i = 0; i + 1 < streamStates.size(); ++i)
            EXPECT_EQ(streamStates[i], crNotConnected) << "event " << i;
    } else {
        EXPECT_TRUE(streamStates.empty()) << streamStates.size() << " events, the first " << streamStates[0];
    }
    ConnectResultEnum proxyState{};
    LONG streamState = 0;
    EXPECT_EQ(m_connection.proxy->get_ConnectionState(&proxyState), S_OK);
    EXPECT_EQ(proxyState, crConnected);
    EXPECT_EQ(m_stream.As<IDataStream2>()->get_ConnectionState(&streamState), S_OK);
    EXPECT_EQ(streamState, crConnected);

    const auto frames = Frames();
    std::size_t afterLoss = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        afterLoss += (frames[i].kind & kAfterLoss) != 0;
    switch (row.marks) {
    case Marks::Any:
        break;
    case Marks::Loss:
        EXPECT_GT(afterLoss, 0u);
        break;
    case Marks::Unbroken:
        EXPECT_EQ(afterLoss, 0u);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            ASSERT_GT(frames[i].ticksPerMs, 0u);
            const auto step = (frames[i].ticks - frames[i - 1].ticks) / LONGLONG{frames[i].ticksPerMs};
            EXPECT_TRUE(step >= 0 && step < 200) << "frame " << i << " comes " << step << " ms after the one before";
        }
        break;
    case Marks::KeyFrameAsked:
        EXPECT_EQ(frames[0].kind & kKeyFrame, 0u) << "the first frame's picture was lost";
        EXPECT_GE(Answered("SetSynchronizationPoint", 200), 1u);
        break;
    }
}

// The camera misbehaves at the second request for the stream's address, when the stream starts over.
std::string AtTheSecondAddress(const std::string& misbehaviour)
{
    return R"([{"operation": "GetStreamUri", "after": 1, "times": 3, )" + misbehaviour + "}]";
}

const FaultCase kCases[] = {
    {"KilledAndBack",
     {},
     Transport::Udp,
     &Faults::KillAndStartAgain,
     {crConnectionLost, crConnected},
     true,
     Marks::Any},
    {"KilledAndBackOverTcp",
     {},
     Transport::Tcp,
     &Faults::KillAndStartAgain,
     {crConnectionLost, crConnected},
     true,
     Marks::Any},
    {"StallsInMidAnswer",
     {.behaviour = AtTheSecondAddress(R"("action": "stall", "seconds": 3)")},
     Transport::Udp,
     &Faults::StartStreamAgain,
     {crConnectionLost, crConnected},
     true,
     Marks::Any},
    {"ResetsItsConnections",
     {.behaviour = AtTheSecondAddress(R"("action": "reset")")},
     Transport::Udp,
     &Faults::StartStreamAgain,
     {crConnectionLost, crConnected},
     true,
     Marks::Any},
    {"AnswersGarbage",
     {.behaviour = AtTheSecondAddress(R"("action": "garbage")")},
     Transport::Udp,
     &Faults::StartStreamAgain,
     {},
     true,
     Marks::Any},
    {"ChangesItsPassword",
     {},
     Transport::Udp,
     &Faults::ChangePassword,
     {crConnectionLost, crConnected, crConnectionLost, crConnected},
     true,
     Marks::Any},
    {"LosesPackets", {.packets = R"({"drop": 30})"}, Transport::Udp, nullptr, {}, false, Marks::Loss},
    {"DoublesPackets", {.packets = R"({"double": 30})"}, Transport::Udp, nullptr, {}, false, Marks::Loss},
    {"ReordersPackets", {.packets = R"({"swap": 30})"}, Transport::Udp, nullptr, {}, false, Marks::Loss},
    {"ReordersPacketsOverTcp", {.packets = R"({"swap": 30})"}, Transport::Tcp, nullptr, {}, false, Marks::Loss},
    // The sequence numbers wrap after 136 packets, the timestamps after 2 s.
    {"WrapsSequenceNumbersAndTimestamps",
     {.packets = R"({"seqnumOffset": 65400, "timestampOffset": 4294787296})"},
     Transport::Udp,
     nullptr,
     {},
     false,
     Marks::Unbroken},
    {"BeginsWithPFrames", {.packets = R"({"skip": 30})"}, Transport::Udp, nullptr, {}, false, Marks::KeyFrameAsked},
};

INSTANTIATE_TEST_SUITE_P(Camera, Faults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

} // namespace
} // namespace onviftqv::test
