/*
 * Builds the session's RTSP requests and sends them all through Send, which adds the CSeq and the
 * authorization, writes the text and restarts the answer timer. The senders read the URL, session
 * id and m_auth as they stand at the call, so a refused request is repeated by calling its sender
 * again. OnSent takes up the end of each write.
 */
#include "onvif/rtsp/rtsp-client.h"

#include "onvif/rtsp/rtsp-request.h"
#include "zebbase/log/log-statement.h"

#include <algorithm>
#include <mutex>

namespace ONVIF {
namespace {

// The request as the log shows it: without the value of an Authorization line.
std::string Loggable(const std::string& text)
{
    std::string shown;
    std::string_view rest = text;
    while (!rest.empty()) {
        // The last line may lack a break: find then gives npos, and the two uses of min keep the
        // cut and the removal inside the text.
        const auto end = std::min(rest.find("\r\n"), rest.size());
        const auto line = rest.substr(0, end);
        shown += line.starts_with("Authorization:") ? std::string_view("Authorization: ...") : line;
        if (end < rest.size())
            shown += "\r\n";
        rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    return shown;
}

bool IsMulticast(const zebbase::IPAddress& address)
{
    static const zebbase::Network multicast(zebbase::IPAddress(std::string("224.0.0.0")), 4);
    return multicast.Matches(address);
}

} // namespace

template <typename Request>
void RTSPClient::Send(Request& request, const char* name)
{
    ZEBBASE_LOG(0, name);
    request.cseq = m_cseq;
    // Comes before Serialize, which writes the result, and takes the request type because a digest
    // covers the method.
    FillAuthorization(request, request.Type, m_auth);
    zebbase::NarrowStream stream;
    Serialize(request, stream);
    ZEBBASE_LOG(0, "Sending Message:\r\n" << Loggable(stream.str()));
    ++m_cseq;
    const auto write = m_connection->Send(std::move(stream));
    // Listed before the write starts, so that OnSent finds it however soon the write ends.
    m_pendingRequests.push_back(write);
    // One timer serves all open requests and runs from the latest one.
    Cancel(m_responseTimeout);
    m_responseTimeout = StartDelay(AnswerTimeoutMs, &RTSPClient::OnAnswerTimeout);
    write->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& request) {
        if (const auto self = weak.lock())
            self->OnSent(request);
    });
}

void RTSPClient::SendOptions()
{
    RTSPOptions request;
    request.url = m_rtspUrl;
    Send(request, "RTSPClient::sendOptionsReq()");
}

void RTSPClient::SendDescribe()
{
    RTSPDescribe request;
    request.url = m_rtspUrl;
    Send(request, "RTSPClient::sendDescribeReq()");
}

bool RTSPClient::SendSetup(SDPSubsession& subsession)
{
    RTSPSetup request;
    request.url = zebbase::URL::Parse(subsession.control);
    if (!request.url.IsValid()) {
        Result(rrParse, rtFailed);
        return false;
    }
    request.sessionId = m_session.sessionId;
    request.transportProtocol = subsession.protocol;
    // For interleaved media firstPort holds a channel number, for multicast the server's port, for
    // unicast the client's. The second is one higher, for RTCP: channel 2 gives 3.
    if ((m_flags & Interleaved) && subsession.protocol != "UDP") {
        request.transportMode = rtmInterleaved;
        request.firstPort = subsession.channel;
    } else if (IsMulticast(subsession.address)) {
        request.transportMode = rtmMulticast;
        request.firstPort = subsession.serverPort;
    } else {
        request.transportMode = rtmUnicast;
        request.firstPort = subsession.clientPort;
    }
    request.secondPort = request.firstPort + 1;
    // Must be stored before Send, which uses this number and then raises the counter: with m_cseq
    // at 5, section and request both carry 5.
    subsession.cseq = m_cseq;
    Send(request, "RTSPClient::sendSetupReq()");
    return true;
}

void RTSPClient::SendPlay()
{
    RTSPPlay request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    // From 0 with no end, so that the range sets no stop to the stream.
    request.rangeStart = zebbase::Time(0, 0);
    request.rangeEnd = zebbase::Time::PlusInfinity();
    Send(request, "RTSPClient::sendPlayReq()");
}

// Names only the URL and the session and sets no parameter.
void RTSPClient::SendSetParameter()
{
    RTSPSetParameter request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    Send(request, "RTSPClient::sendSetParameter()");
}

void RTSPClient::SendTeardown()
{
    RTSPTeardown request;
    request.url = m_rtspUrl;
    request.sessionId = m_session.sessionId;
    Send(request, "RTSPClient::sendTeardownReq()");
}

void RTSPClient::OnSent(const std::shared_ptr<zebbase::IRequest>& request)
{
    const std::scoped_lock lock(RtspClientMutex());
    Forget(request);
    // A request that failed to go out will get no answer, so the step is taken now instead of
    // after AnswerTimeoutMs.
    if (request->GetStatus() == zebbase::Status::Failed)
        TimeoutStep();
}

} // namespace ONVIF
