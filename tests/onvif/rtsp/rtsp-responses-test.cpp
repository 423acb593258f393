#include "onvif/rtsp/rtsp-responses.h"
#include "onvif/rtsp/sdp-parser.h"

#include "gstreamer-messages.h"

#include <string>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

using Pair = SetupResponse::Pair;

SetupResponse SetupOf(const std::string& headers)
{
    SetupResponse response;
    EXPECT_TRUE(response.Parse("RTSP/1.0 200 OK\r\nCSeq: 2\r\n" + headers + "\r\n")) << headers;
    return response;
}

TEST(RtspResponses, ReadsGStreamersSetupAnswers)
{
    SetupResponse tcp;
    ASSERT_TRUE(tcp.Parse(test::SetupTcp));
    EXPECT_EQ(tcp.sessionId, "Ep6TH7h2RrHWovOP");
    EXPECT_TRUE(tcp.timeout == zebbase::Time::FromMilliseconds(60000));
    EXPECT_EQ(tcp.delivery, SetupResponse::Unicast);
    EXPECT_TRUE(tcp.hasInterleaved);
    EXPECT_EQ(tcp.interleavedChannels, (Pair{0, 1}));
    EXPECT_EQ(tcp.ssrc, 0x9CE322A5u);

    SetupResponse udp;
    ASSERT_TRUE(udp.Parse(test::SetupUdp));
    EXPECT_EQ(udp.sessionId, "UaXF8sX4zDv6DnJt");
    EXPECT_FALSE(udp.hasInterleaved);
    EXPECT_EQ(udp.clientPorts, (Pair{5002, 5003}));
    EXPECT_EQ(udp.serverPorts, (Pair{54954, 54955}));
    EXPECT_EQ(udp.ssrc, 0xC46D5E2Fu);
}

TEST(RtspResponses, ReadsTheSessionAndItsTimeout)
{
    const struct {
        const char* header;
        const char* id;
        std::int64_t timeoutMs;
        bool hasTimeout;
    } cases[] = {
        {"Session: 12345678;timeout=60", "12345678", 60000, true},
        {"Session: AbCd; timeout=30", "AbCd", 30000, true},
        {"Session: AbCd;Timeout=30", "AbCd", 30000, true},
        {"session:\tAbCd ;\ttimeout = 5 ", "AbCd", 5000, true},
        {"Session: AbCd", "AbCd", 60000, false},
        {"Session: AbCd;timeout=86401", "AbCd", 60000, false},
        {"Session: AbCd;timeout=99999999999", "AbCd", 60000, false},
        {"Session: AbCd;timeout=", "AbCd", 60000, false},
    };
    for (const auto& c : cases) {
        const auto response = SetupOf(std::string(c.header) + "\r\n");
        EXPECT_EQ(response.sessionId, c.id) << c.header;
        EXPECT_TRUE(response.hasSession) << c.header;
        EXPECT_EQ(response.timeout.ToMilliseconds(), c.timeoutMs) << c.header;
        EXPECT_EQ(response.hasTimeout, c.hasTimeout) << c.header;
    }

    for (const auto* empty : {"Session: \r\n", "Session: ;;\r\n", "Session: ; \t;\r\n"}) {
        SetupResponse response;
        EXPECT_FALSE(response.Parse(std::string("RTSP/1.0 200 OK\r\n") + empty + "\r\n")) << empty;
        EXPECT_FALSE(response.hasSession);
    }
}

TEST(RtspResponses, ReadsTheTransportParameters)
{
    const auto unset = Pair{0, 0};
    const struct {
        const char* value;
        std::uint32_t delivery;
        Pair interleaved, client, server, ports;
        std::uint32_t ssrc;
    } cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=2-3", 0, {2, 3}, unset, unset, unset, 0},
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1a2b3c4d",
         0,
         {0, 1},
         {5000, 5001},
         {6970, 6971},
         unset,
         0x1A2B3C4D},
        {"RTP/AVP;MULTICAST;destination=239.1.1.1;port=5004-5005;ttl=16", 1, {0, 1}, unset, unset, {5004, 5005}, 0},
        {"RTP/AVP/TCP; interleaved=4", 2, {4, 5}, unset, unset, unset, 0},
        {"RTP/AVP;client_port=5000;server_port=6000;port=7000", 2, {0, 1}, {5000, 5001}, {6000, 6001}, {7000, 7001}, 0},
        {"RTP/AVP;interleaved=255;server_port=65535", 2, {0, 1}, unset, unset, unset, 0},
        {"RTP/AVP;interleaved=300-301;client_port=70000-70001;port=1-99999999999", 2, {0, 1}, unset, unset, unset, 0},
        {"RTP/AVP;ssrc=;ssrc=123456789", 2, {0, 1}, unset, unset, unset, 0},
        {"RTP/AVP;ssrc=ff;server_port=x-y", 2, {0, 1}, unset, unset, unset, 0xFF},
    };
    for (const auto& c : cases) {
        const auto response = SetupOf(std::string("Transport: ") + c.value + "\r\n");
        EXPECT_EQ(response.delivery, c.delivery) << c.value;
        EXPECT_EQ(response.interleavedChannels, c.interleaved) << c.value;
        EXPECT_EQ(response.clientPorts, c.client) << c.value;
        EXPECT_EQ(response.serverPorts, c.server) << c.value;
        EXPECT_EQ(response.ports, c.ports) << c.value;
        EXPECT_EQ(response.ssrc, c.ssrc) << c.value;
    }
}

TEST(RtspResponses, FindsHeadersOnlyAtTheStartOfHeaderLines)
{
    const auto response = SetupOf("X-Session: wrong\r\nX-Transport: RTP/AVP;interleaved=8-9\r\nSession:right\r\n"
                                  "\r\nTransport: RTP/AVP;interleaved=6-7\r\n");
    EXPECT_EQ(response.sessionId, "right");
    EXPECT_FALSE(response.hasInterleaved);

    const auto none = SetupOf("Server: x\r\n");
    EXPECT_FALSE(none.hasSession);
    EXPECT_TRUE(none.sessionId.empty());
    EXPECT_EQ(none.delivery, SetupResponse::Unnamed);
}

TEST(RtspResponses, ReadsTheDescriptionOfADescribeAnswer)
{
    const SDPParser parser(nullptr);
    const auto streamUrl = zebbase::URL::Parse(std::string("rtsp://admin:secret@10.0.0.5/live"));

    DescribeResponse gstreamer;
    ASSERT_TRUE(ParseDescribeResponse(gstreamer, streamUrl, test::DescribeHevc, parser));
    EXPECT_EQ(gstreamer.sdp.subsessions.size(), 3u);
    EXPECT_EQ(gstreamer.sdp.subsessions.front().control, "rtsp://127.0.0.1:40465/hevc/stream=0");

    const std::string body = "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=x\r\nm=video 0 RTP/AVP 96\r\na=control:track1\r\n";
    const struct {
        const char* headers;
        bool valid;
    } cases[] = {
        {"Content-Type: application/sdp\r\n", true},
        {"CONTENT-TYPE: Application/SDP\r\n", true},
        {"Content-Type: application/sdp; charset=utf-8\r\n", true},
        {"Content-Type: text/plain\r\n", false},
        {"Content-Length: 70\r\n", false},
    };
    for (const auto& [headers, valid] : cases) {
        DescribeResponse response;
        const auto message = std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\n") + headers + "\r\n" + body;
        ASSERT_EQ(ParseDescribeResponse(response, streamUrl, message, parser), valid) << headers;
        if (valid) {
            EXPECT_EQ(response.sdp.subsessions.front().control, "rtsp://10.0.0.5/live/track1") << headers;
        }
    }

    DescribeResponse unended;
    EXPECT_FALSE(
        ParseDescribeResponse(unended, streamUrl, "RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\n", parser));
}

} // namespace
} // namespace ONVIF
