// Answers of GStreamer's RTSP server to our requests, as it sent them for the simulated camera's profiles.
#pragma once

namespace ONVIF::test {

// DESCRIBE of a profile with H.265, AAC and metadata.
inline constexpr const char* DescribeHevc =
    "RTSP/1.0 200 OK\r\n"
    "CSeq: 1\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Base: rtsp://127.0.0.1:40465/hevc/\r\n"
    "Server: GStreamer RTSP server\r\n"
    "Date: Tue, 29 Dec 2026 02:54:41 GMT\r\n"
    "Content-Length: 1005\r\n"
    "\r\n"
    "v=0\r\n"
    "o=- 9390926769072471729 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\n"
    "t=0 0\r\n"
    "a=tool:GStreamer\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:96 H265/90000\r\n"
    "a=framerate:25\r\n"
    "a=fmtp:96 sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwA8ugJA;sprop-sps="
    "QgEBAWAAAAMAkAAAAwAAAwA8oAoIDxZbpKTC8BaAgAAAAwCAAAAMhA==;sprop-pps=RAHAc8GJ\r\n"
    "a=control:stream=0\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n"
    "a=ssrc:1144417148 cname:user3417035722@host-d0015104\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
    "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1408;"
    "sizelength=13;indexlength=3;indexdeltalength=3\r\n"
    "a=control:stream=1\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n"
    "a=ssrc:2832617551 cname:user3417035722@host-d0015104\r\n"
    "m=application 0 RTP/AVP 107\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:107 VND.ONVIF.METADATA/90000\r\n"
    "a=control:stream=2\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n"
    "a=ssrc:1296389185 cname:user3417035722@host-d0015104\r\n";

// The body of DESCRIBE on the shared multicast mount.
inline constexpr const char* MulticastSdp =
    "v=0\r\n"
    "o=- 13986440997540897423 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\n"
    "t=0 0\r\n"
    "a=tool:GStreamer\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-30\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 224.3.0.1/16\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=framerate:25\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LADdoFB+wEQAAAAwBAAAAMg8UK"
    "qA==,aM4PyA==;profile-level-id=42c00d;level-asymmetry-allowed=1\r\n"
    "a=control:stream=0\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n"
    "a=ssrc:2490699763 cname:user931979675@host-5690fb35\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "c=IN IP4 224.3.0.1/16\r\n"
    "b=AS:64\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=control:stream=1\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n"
    "a=ssrc:2272635267 cname:user931979675@host-5690fb35\r\n";

// SETUP of a video section over interleaved TCP, and of an audio section over UDP.
inline constexpr const char* SetupTcp = "RTSP/1.0 200 OK\r\n"
                                        "CSeq: 2\r\n"
                                        "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=9CE322A5;mode=\"PLAY\"\r\n"
                                        "Server: GStreamer RTSP server\r\n"
                                        "Session: Ep6TH7h2RrHWovOP\r\n"
                                        "Date: Tue, 29 Dec 2026 02:54:50 GMT\r\n"
                                        "\r\n";
// The ports come in pairs, RTP on the even one and RTCP on the next: 5002-5003 at the client,
// 54954-54955 at the server. SetupTcp has channels 0-1 of the RTSP connection in their place. The
// ssrc parameter is hexadecimal, C46D5E2F being 3295501871, while the a=ssrc lines of the
// descriptions above give theirs in decimal, so the two need different parsing. The Session header
// names no timeout, which leaves a reader with the protocol's default. CSeq 3 follows SetupTcp's
// 2, yet the session ids differ: these are answers from two sessions and can't be replayed as one
// exchange.
inline constexpr const char* SetupUdp =
    "RTSP/1.0 200 OK\r\n"
    "CSeq: 3\r\n"
    "Transport: RTP/AVP;unicast;client_port=5002-5003;server_port=54954-54955;ssrc=C46D5E2F;mode=\"PLAY\"\r\n"
    "Server: GStreamer RTSP server\r\n"
    "Session: UaXF8sX4zDv6DnJt\r\n"
    "Date: Tue, 29 Dec 2026 02:54:40 GMT\r\n"
    "\r\n";

} // namespace ONVIF::test
