#include "onvif/rtsp/rtsp-request.h"

#include "onvif/http/http-auth.h"
#include "zebbase/log/assert.h"

namespace ONVIF {
namespace {

constexpr const char* UserAgent = "User-Agent: Ulvex RTSP Client 2.10.68.697\r\n";

void WriteHead(const RTSPRequestBase& request, std::uint32_t type, zebbase::NarrowStream& stream)
{
    stream << RTSPMethodText(type) << ' ' << request.url.ToStringA() << " RTSP/1.0\r\n";
    stream << "CSeq: " << request.cseq << "\r\n";
    stream << request.authorization << UserAgent;
}

void WriteSession(const RTSPSessionRequest& request, zebbase::NarrowStream& stream)
{
    if (!request.sessionId.empty())
        stream << "Session: " << request.sessionId << "\r\n";
}

} // namespace

const char* RTSPMethodText(std::uint32_t type)
{
    static constexpr const char* texts[] = {"OPTIONS", "DESCRIBE",      "SETUP",   "PLAY",
                                            "PAUSE",   "SET_PARAMETER", "TEARDOWN"};
    if (type >= std::size(texts)) {
        ZEBBASE_FAIL("Unknown Message type");
        return "";
    }
    return texts[type];
}

void FillAuthorization(RTSPRequestBase& request, std::uint32_t type, const std::shared_ptr<IHttpAuth>& auth)
{
    if (auth && auth->HasChallenge())
        request.authorization = auth->GetAuthorization(request.url.GetText(), RTSPMethodText(type), {});
}

void Serialize(const RTSPOptions& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    stream << "\r\n";
}

void Serialize(const RTSPDescribe& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    stream << "Accept: application/sdp\r\n\r\n";
}

void Serialize(const RTSPSetup& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    WriteSession(request, stream);
    switch (request.transportMode) {
    case rtmInterleaved:
        stream << "Transport: RTP/AVP/TCP;unicast; interleaved=" << request.firstPort << '-' << request.secondPort
               << "\r\n";
        break;
    case rtmUnicast:
        stream << "Transport: " << request.transportProtocol << ";unicast;client_port=" << request.firstPort << '-'
               << request.secondPort << "\r\n";
        break;
    case rtmMulticast:
        stream << "Transport: " << request.transportProtocol << ";multicast;client_port=" << request.firstPort << '-'
               << request.secondPort << "\r\n";
        break;
    default:
        break;
    }
    stream << "\r\n";
}

void Serialize(const RTSPPlay& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    WriteSession(request, stream);
    stream << "Range: npt=" << NptText(request.rangeStart) << '-' << NptText(request.rangeEnd) << "\r\n\r\n";
}

void Serialize(const RTSPSetParameter& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    WriteSession(request, stream);
    stream << "Content-Length: " << request.body.size() << "\r\n\r\n" << request.body;
}

void Serialize(const RTSPTeardown& request, zebbase::NarrowStream& stream)
{
    WriteHead(request, request.Type, stream);
    WriteSession(request, stream);
    stream << "\r\n";
}

std::string NptText(const zebbase::Time& time)
{
    if (time.IsSpecial())
        return {};
    const auto low = time.ticks - static_cast<std::int64_t>(time.uncertainty);
    const auto high = time.ticks + static_cast<std::int64_t>(time.uncertainty);
    return low <= 0 && high >= 0 ? "0" : "";
}

} // namespace ONVIF
