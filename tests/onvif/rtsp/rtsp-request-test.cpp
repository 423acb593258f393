#include "onvif/http/http-auth.h"
#include "onvif/rtsp/rtsp-request.h"

#include <string>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

const zebbase::URL Stream = zebbase::URL::Parse(std::string("rtsp://10.0.0.5:554/live"));
const std::string Agent = "User-Agent: Ulvex RTSP Client 2.10.68.697\r\n";

template <typename Request>
std::string Text(const Request& request)
{
    zebbase::NarrowStream stream;
    Serialize(request, stream);
    return stream.str();
}

template <typename Request>
Request Made(std::uint32_t cseq, std::string sessionId = {})
{
    Request request;
    request.url = Stream;
    request.cseq = cseq;
    if constexpr (requires { request.sessionId; })
        request.sessionId = std::move(sessionId);
    return request;
}

TEST(RtspRequest, WritesEachMethodsHeadAndEnd)
{
    EXPECT_EQ(Text(Made<RTSPOptions>(1)), "OPTIONS rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 1\r\n" + Agent + "\r\n");
    EXPECT_EQ(Text(Made<RTSPDescribe>(4294967295u)),
              "DESCRIBE rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 4294967295\r\n" + Agent +
                  "Accept: application/sdp\r\n\r\n");
    EXPECT_EQ(Text(Made<RTSPTeardown>(7, "AbC")),
              "TEARDOWN rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 7\r\n" + Agent + "Session: AbC\r\n\r\n");
    EXPECT_EQ(Text(Made<RTSPTeardown>(7)),
              "TEARDOWN rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 7\r\n" + Agent + "\r\n");

    auto keepAlive = Made<RTSPSetParameter>(9, "AbC");
    EXPECT_EQ(Text(keepAlive), "SET_PARAMETER rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 9\r\n" + Agent +
                                   "Session: AbC\r\nContent-Length: 0\r\n\r\n");
    keepAlive.body = "a: b";
    EXPECT_TRUE(Text(keepAlive).ends_with("Session: AbC\r\nContent-Length: 4\r\n\r\na: b"));
}

TEST(RtspRequest, WritesTheTransportOfEachMode)
{
    const struct {
        std::uint32_t mode;
        const char* protocol;
        std::uint32_t first;
        std::string line;
    } cases[] = {
        {rtmInterleaved, "", 2, "Transport: RTP/AVP/TCP;unicast; interleaved=2-3\r\n"},
        {rtmUnicast, "RTP/AVP", 5000, "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n"},
        {rtmMulticast, "RTP/AVP", 6000, "Transport: RTP/AVP;multicast;client_port=6000-6001\r\n"},
        {rtmUnicast, "UDP", 7000, "Transport: UDP;unicast;client_port=7000-7001\r\n"},
        {9, "RTP/AVP", 5000, ""},
    };
    for (const auto& c : cases) {
        auto setup = Made<RTSPSetup>(3);
        setup.url = zebbase::URL::Parse(std::string("rtsp://10.0.0.5:554/live/track1"));
        setup.transportMode = c.mode;
        setup.transportProtocol = c.protocol;
        setup.firstPort = c.first;
        setup.secondPort = c.first + 1;
        EXPECT_EQ(Text(setup),
                  "SETUP rtsp://10.0.0.5:554/live/track1 RTSP/1.0\r\nCSeq: 3\r\n" + Agent + c.line + "\r\n")
            << c.mode;
    }
}

TEST(RtspRequest, WritesTheRangeOfPlayFromZeroOnly)
{
    const struct {
        zebbase::Time start, end;
        const char* range;
    } cases[] = {
        {zebbase::Time(0, 0), zebbase::Time::PlusInfinity(), "Range: npt=0-\r\n"},
        {zebbase::Time(0, 0), zebbase::Time::Undefined(), "Range: npt=0-\r\n"},
        {zebbase::Time(-5, 9), zebbase::Time(0, 0), "Range: npt=0-0\r\n"},
        {zebbase::Time(90000, 0), zebbase::Time::PlusInfinity(), "Range: npt=-\r\n"},
    };
    for (const auto& c : cases) {
        auto play = Made<RTSPPlay>(5, "s1");
        play.rangeStart = c.start;
        play.rangeEnd = c.end;
        EXPECT_EQ(Text(play), "PLAY rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 5\r\n" + Agent + "Session: s1\r\n" +
                                  c.range + "\r\n");
    }
}

class ScriptedAuth : public IHttpAuth {
public:
    bool challenged = false;
    std::wstring path;
    std::string method;
    void ParseChallenge(const std::string&) override {}
    std::string GetAuthorization(const std::wstring& p, const std::string& m, const std::string&) override
    {
        path = p;
        method = m;
        return "Authorization: Basic YTpi\r\nX-Second: line\r\n";
    }
    bool HasChallenge() const override { return challenged; }
};

TEST(RtspRequest, PutsTheAuthorizationLinesAfterTheSequenceNumberOnceChallenged)
{
    const auto auth = std::make_shared<ScriptedAuth>();
    auto describe = Made<RTSPDescribe>(2);
    FillAuthorization(describe, describe.Type, nullptr);
    FillAuthorization(describe, describe.Type, auth);
    EXPECT_TRUE(describe.authorization.empty());

    auth->challenged = true;
    FillAuthorization(describe, describe.Type, auth);
    EXPECT_EQ(auth->method, "DESCRIBE");
    EXPECT_EQ(auth->path, L"rtsp://10.0.0.5:554/live");
    EXPECT_EQ(Text(describe), "DESCRIBE rtsp://10.0.0.5:554/live RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Basic YTpi\r\n"
                              "X-Second: line\r\n" +
                                  Agent + "Accept: application/sdp\r\n\r\n");
}

TEST(RtspRequest, NamesEveryMethod)
{
    const char* names[] = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "PAUSE", "SET_PARAMETER", "TEARDOWN"};
    for (std::uint32_t type = 0; type < 7; ++type)
        EXPECT_STREQ(RTSPMethodText(type), names[type]);
}

} // namespace
} // namespace ONVIF
