// The proxy's most verbose log, of every source file, through a connection that is refused, a stream that the camera
// authenticates by HTTP Basic, a key frame request and a camera that goes away: no line holds the password, plainly
// or in base64.
#include "system-fixture.h"

namespace onviftqv::test {
namespace {

const std::string kPassword = "Qx7-pass-9Lk";

std::string Base64(const std::string& text)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
        const unsigned group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
        for (std::size_t i = 0; i < 4; ++i)
            out += at + i <= text.size() ? digits[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return out;
}

TEST_F(SystemTest, NoLineOfTheMostVerboseLogHoldsThePassword)
{
    RestartWithLogFilter(L".=0"); // every source file's threshold at 0: every file's name holds a dot
    StartCamera({.password = kPassword, .streamAuth = "basic"});
    m_hostPassword = kPassword;
    EXPECT_EQ(Connect(m_camera->Url("admin", kPassword + "x")).result, crConnectFailed);
    StartStream(Transport::Udp);
    ASSERT_GE(m_frames->WaitFor(10, 30s).size(), 10u);
    EXPECT_EQ(m_live->RequestKeyFrame(), S_OK);
    KillCamera();
    EXPECT_EQ(m_connection.sink->WaitFor(1, 60s), std::vector<LONG>{crConnectionLost});

    const auto lines = m_log->Lines();
    bool sawFrames = false, sawRequests = false, sawRtsp = false;
    const std::string secrets[] = {kPassword, Base64(kPassword), Base64("admin:" + kPassword)};
    for (const auto& line : lines) {
        const std::string narrow(line.begin(), line.end());
        sawFrames = sawFrames || narrow.starts_with("Frame ");
        sawRequests = sawRequests || narrow.find("I-Frame request to") != std::string::npos;
        sawRtsp = sawRtsp || narrow.starts_with("Sending Message:");
        for (const auto& secret : secrets)
            EXPECT_EQ(narrow.find(secret), std::string::npos) << narrow;
    }
    EXPECT_TRUE(sawFrames) << "the data stream's level 0";
    EXPECT_TRUE(sawRequests);
    EXPECT_TRUE(sawRtsp) << "the RTSP client's level 0, with the requests that it sends";
}

} // namespace
} // namespace onviftqv::test
