/*
 * Feeds session descriptions to SDPParser and checks the SDPSession that comes back: its validity,
 * flags, source network and sections. Some texts are shared GStreamer messages, the others are put
 * together by From, and Parsed runs a parser with a base URL and a given list of local addresses.
 * Rows of cases go through one loop and carry a label that names the row when it fails. Control
 * resolution, line splitting and the codec and media lookups are called directly on the class,
 * without a session.
 */
#include "onvif/rtsp/sdp-parser.h"

#include "gstreamer-messages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

zebbase::URL Url(const char* text)
{
    return zebbase::URL::Parse(std::string(text));
}

zebbase::IPAddress Address(const char* text)
{
    return zebbase::IPAddress(std::string(text));
}

SDPSession Parsed(const std::string& text, const char* base = "rtsp://10.0.0.5/stream",
                  std::vector<zebbase::IPAddress> local = {})
{
    const SDPParser parser([local] { return local; });
    return parser.Parse(Url(base), text);
}

// The message must contain the blank line that ends its headers. The 4 skips the two line ends
// found, so the result starts with the first character of the body.
std::string Body(const std::string& message)
{
    return message.substr(message.find("\r\n\r\n") + 4);
}

// A description from 10.0.0.5 with the given lines after its session lines.
std::string From(const std::string& lines, const char* origin = "10.0.0.5")
{
    // Each of the added lines must bring its own line end. Their order matters: a connection line
    // before the first media line belongs to the session, one after it to that section. A further
    // s= line still counts although s=Live precedes it, which the session name rows below use.
    return "v=0\r\no=- 1 1 IN IP4 " + std::string(origin) + "\r\ns=Live\r\n" + lines;
}

TEST(SdpParser, ReadsGStreamersDescriptionOfVideoAudioAndMetadata)
{
    const auto sdp = Parsed(Body(test::DescribeHevc), "rtsp://127.0.0.1:40465/hevc/");
    ASSERT_TRUE(sdp.valid);
    EXPECT_EQ(sdp.name, "Session streamed with GStreamer");
    EXPECT_EQ(sdp.flags, 0u);
    EXPECT_TRUE(sdp.network == zebbase::Network(Address("127.0.0.1"), 32));
    // Stops the test on a wrong count, because the iterator below steps through three sections
    // without comparing against the end.
    ASSERT_EQ(sdp.subsessions.size(), 3u);

    auto media = sdp.subsessions.begin();
    EXPECT_EQ(media->mediaType, mtVideo);
    EXPECT_EQ(media->protocol, "RTP/AVP");
    EXPECT_EQ(media->control, "rtsp://127.0.0.1:40465/hevc/stream=0");
    EXPECT_TRUE(media->address == Address("0.0.0.0"));
    EXPECT_EQ(media->serverPort, 0);
    ASSERT_EQ(media->payloadTypes.size(), 2u);
    EXPECT_EQ(media->payloadTypes.at(26).subType, sstJPEG);
    EXPECT_EQ(media->payloadTypes.at(96).subType, sstH265);
    EXPECT_EQ(media->payloadTypes.at(96).clockRate, 90000u);
    // The value contains semicolons and equals signs of its own, including base64 padding, so it
    // has to arrive as one unsplit text, without the payload type in front.
    EXPECT_EQ(media->payloadTypes.at(96).fmtp,
              "sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwA8ugJA;sprop-sps=QgEBAWAAAAMAkAAAAwAAA"
              "wA8oAoIDxZbpKTC8BaAgAAAAwCAAAAMhA==;sprop-pps=RAHAc8GJ");
    ++media;
    EXPECT_EQ(media->mediaType, mtAudio);
    EXPECT_EQ(media->payloadTypes.size(), 3u);
    EXPECT_EQ(media->payloadTypes.at(97).subType, sstMPEG4Generic);
    EXPECT_EQ(media->payloadTypes.at(97).clockRate, 16000u);
    EXPECT_EQ(media->control, "rtsp://127.0.0.1:40465/hevc/stream=1");
    ++media;
    EXPECT_EQ(media->mediaType, mtApplication);
    EXPECT_EQ(media->payloadTypes.size(), 1u);
    EXPECT_EQ(media->payloadTypes.at(107).subType, sstMetadata);
}

TEST(SdpParser, ReadsAMulticastGroupThatIsNotTheOrigin)
{
    const auto sdp = Parsed(test::MulticastSdp, "rtsp://127.0.0.1:40465/main/multicast/");
    ASSERT_TRUE(sdp.valid);
    EXPECT_EQ(sdp.flags, 0u);
    ASSERT_EQ(sdp.subsessions.size(), 2u);
    for (const auto& media : sdp.subsessions)
        EXPECT_TRUE(media.address == Address("224.3.0.1"));
    EXPECT_EQ(sdp.subsessions.back().payloadTypes.at(0).subType, sstPCMU);
}

TEST(SdpParser, RefusesDescriptionsItCannotRead)
{
    // The loop includes 64, so the text has 65 media lines.
    const auto many = [] {
        std::string text;
        for (int i = 0; i <= 64; ++i)
            text += "m=video 0 RTP/AVP 96\r\n";
        return text;
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"two lines", "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\n"},
        {"a blank after v=0", "v=0 \r\no=- 1 1 IN IP4 10.0.0.5\r\ns=x\r\n"},
        {"no origin", "v=0\r\ns=x\r\nm=video 0 RTP/AVP 96\r\n"},
        {"origin without address type", "v=0\r\no=- 1 1 10.0.0.5\r\ns=x\r\n"},
        {"origin neither address nor name", From("", "300.1.1.1")},
        {"bad connection", From("c=IN IP4 @@\r\n")},
        {"bad connection in a section", From("m=video 0 RTP/AVP 96\r\nc=IN IP4 1..2\r\n")},
        {"media line without format", From("m=video 0 RTP/AVP\r\n")},
        {"media line without port", From("m=video x RTP/AVP 96\r\n")},
        {"port beyond 32 bits", From("m=video 99999999999 RTP/AVP 96\r\n")},
        {"payload type beyond 32 bits", From("m=video 0 RTP/AVP 96\r\na=rtpmap:99999999999 H264/90000\r\n")},
        {"clock rate beyond 32 bits", From("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/99999999999\r\n")},
        {"65 sections", From(many())},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Parsed(c.text).valid) << c.what;
}

TEST(SdpParser, SetsFlagsAndTheSourceNetworkFromTheAddresses)
{
    // A prefix of 0 bits covers every IPv4 address, while the 32 bits in the other rows cover a
    // single host.
    const zebbase::Network any(Address("0.0.0.0"), 0);
    const struct {
        const char* what;
        std::string text;
        std::uint32_t flags;
        zebbase::Network network;
        const char* mediaAddress;
    } cases[] = {
        {"no connection line", From("m=video 0 RTP/AVP 96\r\n"), SDPSession::NoConnection,
         zebbase::Network(Address("10.0.0.5"), 32), "0.0.0.0"},
        {"unicast origin as connection", From("c=IN IP4 10.0.0.5\r\nm=video 0 RTP/AVP 96\r\n"),
         SDPSession::ServerAddress, zebbase::Network(Address("10.0.0.5"), 32), "0.0.0.0"},
        {"multicast origin as connection", From("m=video 0 RTP/AVP 96\r\nc=IN IP4 239.1.1.1/16\r\n", "239.1.1.1"),
         SDPSession::AnySource, any, "239.1.1.1"},
        {"origin 0.0.0.0", From("c=IN IP4 10.0.0.9\r\nm=video 0 RTP/AVP 96\r\n", "0.0.0.0"), 0, any, "10.0.0.9"},
        {"section address first", From("c=IN IP4 10.0.0.9\r\nm=video 0 RTP/AVP 96\r\nc=IN IP4 239.2.2.2\r\n"), 0,
         zebbase::Network(Address("10.0.0.5"), 32), "239.2.2.2"},
        {"session name", From("s=FLIR Systems camera\r\nm=video 0 RTP/AVP 96\r\nc=IN IP4 10.0.0.9\r\n"),
         SDPSession::FixedKeepAlive, zebbase::Network(Address("10.0.0.5"), 32), "10.0.0.9"},
        {"session name in lower case", From("s=flir systems\r\nm=video 0 RTP/AVP 96\r\nc=IN IP4 10.0.0.9\r\n"), 0,
         zebbase::Network(Address("10.0.0.5"), 32), "10.0.0.9"},
        {"connection host name counts as none", From("c=IN IP4 camera.local\r\nm=video 0 RTP/AVP 96\r\n"),
         SDPSession::NoConnection, zebbase::Network(Address("10.0.0.5"), 32), "0.0.0.0"},
    };
    for (const auto& c : cases) {
        const auto sdp = Parsed(c.text);
        ASSERT_TRUE(sdp.valid) << c.what;
        EXPECT_EQ(sdp.flags, c.flags) << c.what;
        EXPECT_TRUE(sdp.network == c.network) << c.what;
        ASSERT_EQ(sdp.subsessions.size(), 1u) << c.what;
        EXPECT_TRUE(sdp.subsessions.front().address == Address(c.mediaAddress)) << c.what;
    }
}

TEST(SdpParser, TakesAnOriginOfThisMachineAsAnySourceWithoutServerPorts)
{
    const auto text = From("c=IN IP4 10.0.0.9\r\nm=video 7000 RTP/AVP 96\r\n", "192.168.1.20");
    const auto local = Parsed(text, "rtsp://10.0.0.5/s", {Address("192.168.1.20")});
    EXPECT_EQ(local.flags, SDPSession::LocalOrigin | SDPSession::AnySource);
    EXPECT_TRUE(local.network == zebbase::Network(Address("0.0.0.0"), 0));
    EXPECT_EQ(local.subsessions.front().serverPort, 0);

    const auto remote = Parsed(text, "rtsp://10.0.0.5/s", {Address("192.168.1.21")});
    EXPECT_EQ(remote.flags, 0u);
    EXPECT_EQ(remote.subsessions.front().serverPort, 7000);

    const auto itself = Parsed(text, "rtsp://192.168.1.20/s", {Address("192.168.1.20")});
    EXPECT_EQ(itself.flags, 0u) << "the origin is the base URL's host";
    EXPECT_EQ(itself.subsessions.front().serverPort, 7000);
}

TEST(SdpParser, ReadsAnOriginHostNameForTheSessionToResolve)
{
    const auto sdp = Parsed(From("c=IN IP4 10.0.0.9\r\nm=video 0 RTP/AVP 96\r\n", "camera.example"));
    ASSERT_TRUE(sdp.valid);
    EXPECT_TRUE(sdp.originIsName);
    EXPECT_EQ(sdp.flags, 0u);
}

TEST(SdpParser, ResolvesControlsAgainstTheBase)
{
    // Base and control are joined by exactly one slash, whether neither, one or both bring it. A
    // query stays where it is, so the control lands behind it. An asterisk means the base itself,
    // an absolute URL is returned unchanged, a udp base adds nothing, and a line that is no
    // control gives an empty text.
    const struct {
        const char* base;
        const char* line;
        const char* control;
    } cases[] = {
        {"rtsp://10.0.0.5/live", "a=control:trackID=1", "rtsp://10.0.0.5/live/trackID=1"},
        {"rtsp://10.0.0.5/live/", "a=control:trackID=1", "rtsp://10.0.0.5/live/trackID=1"},
        {"rtsp://10.0.0.5/live/", "a=control:/trackID=1", "rtsp://10.0.0.5/live/trackID=1"},
        {"rtsp://10.0.0.5/live", "a=control:/trackID=1", "rtsp://10.0.0.5/live/trackID=1"},
        {"rtsp://10.0.0.5/live?a=1", "a=control:trackID=1", "rtsp://10.0.0.5/live?a=1/trackID=1"},
        {"rtsp://10.0.0.5/live", "a=control:*", "rtsp://10.0.0.5/live"},
        {"rtsp://10.0.0.5/live", "a=CONTROL:RTSP://10.0.0.6/x", "RTSP://10.0.0.6/x"},
        {"udp://239.1.1.1:5000", "a=control:trackID=1", "/trackID=1"},
        {"rtsp://10.0.0.5/live", "a=rtpmap:96 H264/90000", ""},
    };
    for (const auto& [base, line, control] : cases)
        EXPECT_EQ(SDPParser::ResolveControl(line, Url(base)), control) << base << " " << line;
}

TEST(SdpParser, ReadsSectionsByTheirProtocolAndMedia)
{
    // Seven media lines give four sections: the text and RTP/SAVP ones are left out, and the two
    // audio sections on port 6000 become one.
    const auto sdp = Parsed(From("c=IN IP4 10.0.0.9\r\n"
                                 "m=text 0 RTP/AVP 98\r\na=control:text\r\n"
                                 "m=video 0 RTP/SAVP 96\r\na=control:secure\r\n"
                                 "m=video 0 RTP/AVP 96\r\na=rtpmap:352 H264/90000\r\n"
                                 "m=audio 6000 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000\r\na=control:a\r\n"
                                 "m=audio 6000 RTP/AVP 0 98\r\na=rtpmap:0 L16/8000\r\na=rtpmap:98 G726-32/8000\r\n"
                                 "m=audio 0 RTP/AVP 97\r\n"
                                 "m=video 5000 UDP 33\r\nc=IN IP4 239.4.4.4/1\r\na=control:ts\r\n"));
    ASSERT_TRUE(sdp.valid);
    ASSERT_EQ(sdp.subsessions.size(), 4u);
    auto media = sdp.subsessions.begin();
    // Without a control of its own a section uses the base; the payload type keeps 8 bits.
    EXPECT_EQ(media->control, "rtsp://10.0.0.5/stream");
    // 352 is 0x160; its low 8 bits are 0x60, which is 96, so the rtpmap line describes the format
    // of its media line.
    EXPECT_EQ(media->payloadTypes.at(96).subType, sstH264);
    ++media;
    // The second section on port 6000 is merged into the first, whose entries win.
    EXPECT_EQ(media->payloadTypes.size(), 4u);
    // The text names types 97, 0 and 98 for this port, so one of the four entries comes from the
    // parser itself. Type 0 stays PCMU, its fixed meaning in RTP/AVP, against the L16 of the
    // rtpmap line.
    EXPECT_EQ(media->payloadTypes.at(0).subType, sstPCMU);
    EXPECT_EQ(media->payloadTypes.at(98).subType, sstG726_32);
    ++media;
    // The audio section with port 0 is not merged into the one on port 6000.
    EXPECT_EQ(media->serverPort, 0);
    ++media;
    EXPECT_EQ(media->protocol, "UDP");
    // For plain UDP the format 33 is kept in udpSubType; the codec lookup gives the same result
    // for the text "33".
    EXPECT_EQ(media->udpSubType, sstMP2T);
    EXPECT_TRUE(media->address == Address("239.4.4.4"));
    EXPECT_EQ(media->control, "rtsp://10.0.0.5/stream/ts");

    const auto udp = Parsed(From("m=video 5000 UDP 33\r\n"), "udp://239.1.1.1:5000");
    ASSERT_EQ(udp.subsessions.size(), 1u);
    // Without a control line the section takes the whole base, even a udp one, which
    // ResolveControl leaves out when it joins a relative control.
    EXPECT_EQ(udp.subsessions.front().control, "udp://239.1.1.1:5000/");
}

TEST(SdpParser, SplitsAtEveryLineEndAndKeepsALastLineWithoutOne)
{
    // Carriage return and line feed each end a line, and empty lines are dropped, so the blank
    // line after v=0 and the doubled line feed leave no entry. The views point into the literal,
    // which outlives them.
    const auto lines = SDPParser::SplitLines("v=0\r\n\r\no=x\rs=y\n\nm=z");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"v=0", "o=x", "s=y", "m=z"}));
}

TEST(SdpParser, NamesTheCodecsAndMediaOfTheTable)
{
    EXPECT_EQ(SDPParser::GetMediaSubType("H264"), sstH264);
    EXPECT_EQ(SDPParser::GetMediaSubType("vnd.onvif.metadata+xml"), sstMetadataXml);
    EXPECT_EQ(SDPParser::GetMediaSubType("33"), sstMP2T);
    // The lookup does not trim its text; an unknown name gives 0, not an error.
    EXPECT_EQ(SDPParser::GetMediaSubType("h264 "), 0u);
    EXPECT_EQ(SDPParser::GetMediaType("video"), mtVideo);
    EXPECT_EQ(SDPParser::GetMediaType("Video"), mtNone);
}

TEST(SdpParser, StartsThePortCounterAtAnEvenNumberBelow1001)
{
    // Several parsers are made because a single start value could meet both conditions by chance.
    // By convention RTP uses an even port and RTCP the odd one above it. No address callback is
    // needed, as nothing is parsed.
    for (int i = 0; i < 20; ++i) {
        const SDPParser parser(nullptr);
        const auto start = parser.rtpPortCounter.load();
        EXPECT_EQ(start % 2, 0u);
        EXPECT_LE(start, 1000u);
    }
}

} // namespace
} // namespace ONVIF
