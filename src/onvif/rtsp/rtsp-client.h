// One RTSP 1.0 session against one stream URL (RFC 2326): OPTIONS, DESCRIBE, a SETUP for each wanted media section,
// PLAY, keep-alives with SET_PARAMETER, Basic or Digest authentication once per request, and TEARDOWN on stop. It is
// driven by completions on pool threads and never blocks; one process-wide recursive lock serialises every session
// and its completions. The owner's result and stop handlers run with that lock released; the packet handler runs with
// it held for media interleaved on the connection.
#pragma once

#include "onvif/rtsp/rtsp-client-types.h"
#include "onvif/rtsp/rtsp-connection.h"
#include "onvif/rtsp/rtsp-responses.h"
#include "onvif/rtsp/sdp-session.h"
#include "onvif/udpstreaming/receive-request.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/thread/recursive-mutex.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ONVIF {

class IHttpAuth;

// The lock of every session.
zebbase::RecursiveMutex& RtspClientMutex();

// An object's address as the lifetime log lines show it: "0x" and 16 lower-case hexadecimal digits.
std::string AddressText(const void* object);

class RTSPClient : public std::enable_shared_from_this<RTSPClient> {
public:
    enum State : std::int32_t {
        Idle = 0,
        Connecting = 1,
        OptionsSent = 2,
        DescribeSent = 3,
        SetupSent = 4,
        PlaySent = 5,
        Playing = 6,
        TeardownSent = 8,
    };
    // Connect flag: media interleaved on the RTSP connection.
    static constexpr std::uint32_t Interleaved = 0x100;
    static constexpr std::int64_t AnswerTimeoutMs = 6000;
    static constexpr std::int64_t MediaTimeoutMs = 3000;
    static constexpr std::uint32_t FixedKeepAliveMs = 36000;

    using ResultCb = std::function<void(const std::shared_ptr<RTSPClient>&, std::uint32_t, std::uint32_t)>;
    using StopCb = std::function<void(const std::shared_ptr<RTSPClient>&)>;
    using PacketCb = std::function<void(const std::shared_ptr<RTSPClient>&, const RtpPacketCbArg&)>;

    static std::shared_ptr<RTSPClient> Make();
    ~RTSPClient();

    // The user and password that answer the camera's challenges, where they differ from the URL's or can't be
    // written into its text; before Connect. Without them the URL's own are used.
    void SetCredentials(const std::wstring& user, const std::wstring& password);
    // Returns at once; the outcome comes through the result handler. A stopped session does nothing.
    void Connect(const zebbase::URL& url, std::uint32_t flags, std::uint32_t mediaTypes, std::uint32_t subTypeMask,
                 ResultCb resultCb, PacketCb packetCb);
    // Returns at once; the stop handler runs later on a pool thread, possibly more than once. No packet is handed on
    // after the call, except one that a UDP receiver is handing on at that moment.
    void Stop(StopCb stopCb);

    // Lets the session go without TEARDOWN: cancels what it started, closes its connection, drops its receiver and
    // its owner's handlers. Nothing of the session calls its owner afterwards.
    void Release();

    // Under the lock: the described session, and the SETUP answers by the CSeq of their request.
    const SDPSession& GetSession() const { return m_session; }
    const std::map<std::uint32_t, std::unique_ptr<SetupResponse>>& GetSetupResponses() const
    {
        return m_setupResponses;
    }
    State GetState() const { return m_state; }

private:
    struct Token {};

public:
    explicit RTSPClient(Token);

private:
    using RtspInfo = zebbase::RTSPSeparator::RtspInfo;
    using Delay = std::shared_ptr<zebbase::DelayRequest>;

    void OnConnected(bool opened);
    void ConnectResp(std::uint32_t type);
    void StartReceive();
    void OnRtspReceive(std::vector<RtspInfo>& items, bool ended, bool cancelled);
    void ReceiveRtspMsg(const RtspInfo& item);
    void Authenticate(const RtspInfo& item);
    void ResendWithAuth(std::uint32_t cseq);
    void GotDescribeResp(const RtspInfo& item);
    void SetupResp(const RtspInfo& item);
    void PlayResp();
    void OnRtpInTcpPacket(const std::uint8_t* frame, std::uint64_t size, std::uint32_t channel);

    template <typename Request>
    void Send(Request& request, const char* name);
    void SendOptions();
    void SendDescribe();
    bool SendSetup(SDPSubsession& subsession);
    void SendPlay();
    void SendSetParameter();
    void SendTeardown();
    void OnSent(const std::shared_ptr<zebbase::IRequest>& request);
    void OnAnswerTimeout(const Delay& delay);
    void TimeoutStep();

    Delay StartDelay(std::int64_t milliseconds, void (RTSPClient::*handler)(const Delay&));
    void OnParseUrlFailed(const Delay& delay);
    void OnSessionTimeout(const Delay& delay);
    void OnRtpTimeout(const Delay& delay);
    void OnStopDelay(const Delay& delay);
    void OnDisconnected();

    void Result(std::uint32_t result, std::uint32_t type);
    void CallResult(std::uint32_t result, std::uint32_t type);
    void CallStop();
    void Disconnect();
    void Close();
    void CancelTimers();
    void DropReceiver();
    static void Cancel(Delay& delay);
    void Forget(const std::shared_ptr<zebbase::IRequest>& request);

    zebbase::URL m_url;
    zebbase::URL m_rtspUrl;
    std::optional<std::pair<std::wstring, std::wstring>> m_credentials; // user and password
    std::uint32_t m_flags = 0;
    std::uint32_t m_mediaTypes = 0;
    std::uint32_t m_subTypeMask = 0;
    std::uint32_t m_cseq = 1;
    State m_state = Idle;
    bool m_stopped = false;
    std::uint8_t m_authRetried = 0;
    SDPSession m_session;
    // The timings and last sequence number of each section, by its place in the session's list.
    std::map<std::size_t, std::map<std::uint8_t, PayloadTiming>> m_timings;
    std::map<std::size_t, std::uint16_t> m_lastSeq;
    std::map<std::uint32_t, std::unique_ptr<SetupResponse>> m_setupResponses;
    Delay m_keepAliveTimer;
    Delay m_rtpTimer;
    Delay m_responseTimeout;
    std::shared_ptr<IHttpAuth> m_auth;
    // Audio packets and ends of video frames, counted rather than timed; the interleaved media's timer compares.
    std::uint64_t m_rtpArrivals = 0;
    std::uint64_t m_rtpArrivalsSeen = 0;
    ResultCb m_resultCb;
    StopCb m_stopCb;
    PacketCb m_rtpPacketCb;
    std::shared_ptr<IReceiveRequest> m_receiver;
    std::shared_ptr<IRtspConnection> m_connection;
    std::list<std::shared_ptr<zebbase::IRequest>> m_pendingRequests;
};

} // namespace ONVIF
