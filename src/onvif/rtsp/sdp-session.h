// The session description of one RTSP stream as the streaming client uses it: its media sections with their payload
// formats, control URLs and addresses, and where its packets are expected from. Plain values; the RTSP session that
// owns one uses it under the client lock.
#pragma once

#include "zebbase/net/ip-address.h"
#include "zebbase/net/network.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace ONVIF {

enum MediaType : std::uint32_t { mtNone = 0, mtAudio = 1, mtVideo = 2, mtApplication = 4 };

// The codes of the SDP encoding names (SDPParser::GetMediaSubType).
enum SdpSubType : std::uint32_t {
    sstH263 = 0x1,
    sstH263_1998 = 0x2,
    sstH263_2000 = 0x4,
    sstH264 = 0x8,
    sstMP4VES = 0x10,
    sstMPEG4Generic = 0x20,
    sstJPEG = 0x40,
    sstH265 = 0x80,
    sstPCMA = 0x100,
    sstPCMU = 0x200,
    sstG726_16 = 0x400,
    sstG726_24 = 0x800,
    sstG726_32 = 0x1000,
    sstG726_40 = 0x2000,
    sstL16 = 0x10000,
    sstMP2T = 0x100000,
    sstMPV = 0x200000,
    sstMetadataXml = 0x1000000,
    sstMetadata = 0x2000000,
    sstPicInfo = 0x10000000,
    sstQmd = 0x20000000,
};

struct SDPPayloadType {
    std::uint32_t subType = 0;
    std::string fmtp; // the a=fmtp parameters as written, for the RTP patchers
    std::uint32_t clockRate = 0;
};

struct SDPSubsession {
    std::uint32_t mediaType = mtNone;
    std::map<std::uint8_t, SDPPayloadType> payloadTypes; // RFC 3551's static types are there whether listed or not
    std::vector<std::uint8_t> formats;                   // the payload types that the m= line lists, in its order
    std::uint32_t udpSubType = 0;                        // the format of a raw "UDP" section
    std::string protocol;                                // "RTP/AVP" or "UDP"
    std::string control;
    zebbase::IPAddress address;
    std::uint32_t cseq = 0; // of this section's SETUP
    std::uint8_t setUp = 0; // its SETUP was answered
    std::uint16_t clientPort = 0;
    std::uint32_t channel = 0; // first interleaved channel
    std::uint16_t serverPort = 0;
};

struct SDPSession {
    enum Flags : std::uint32_t {
        NoConnection = 1,
        AnySource = 2,
        ServerAddress = 4,
        FixedKeepAlive = 8,
        LocalOrigin = 16,
    };

    std::string name;
    std::list<SDPSubsession> subsessions;
    zebbase::Network network;
    std::uint32_t flags = 0;
    // The o= line names a host rather than an address: the RTSP session then expects media from its URL's host.
    bool originIsName = false;
    std::uint32_t keepAliveMs = 0;
    std::string sessionId;
    bool valid = false;
};

} // namespace ONVIF
