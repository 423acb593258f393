// A camera whose password holds the characters that URLs give a meaning to: the host's connect URL carries it, the
// camera's services check it by HTTP Digest and its RTSP server by Digest from their own copy, and frames come over
// either transport. No line of the most verbose log holds the password or a piece of it.
#include "system-fixture.h"

namespace onviftqv::test {
namespace {

const std::string kPassword = "Adm!n@2024:x\\y";
const std::string kPasswordInJson = "Adm!n@2024:x\\\\y";

TEST_F(SystemTest, APasswordWithSymbolsConnectsAndAuthenticatesEveryStream)
{
    RestartWithLogFilter(L".=0");
    StartCamera({.password = kPasswordInJson, .streamAuth = "digest"});
    m_hostPassword = kPassword;
    // The whole password counts: one that differs only after its '@' is refused.
    EXPECT_EQ(Connect(m_camera->Url("admin", "Adm!n@2024:x\\z")).result, crConnectFailed);
    for (const auto transport : {Transport::Udp, Transport::Tcp}) {
        StartStream(transport);
        EXPECT_GE(m_frames->WaitFor(10, 30s).size(), 10u) << (transport == Transport::Tcp ? "TCP" : "UDP");
        m_live->Stop();
        m_live.Reset();
        m_stream.Reset();
        m_connection.proxy->Disconnect();
        m_connection = {};
        m_frames = comkit::Make<FrameSink>();
    }
    EXPECT_EQ(Answered("GetStreamUri", 200), 2u);

    const std::string pieces[] = {kPassword, "Adm!n", "2024:x", "x\\y"};
    for (const auto& line : m_log->Lines()) {
        const std::string narrow(line.begin(), line.end());
        for (const auto& piece : pieces)
            EXPECT_EQ(narrow.find(piece), std::string::npos) << narrow;
    }
}

} // namespace
} // namespace onviftqv::test
