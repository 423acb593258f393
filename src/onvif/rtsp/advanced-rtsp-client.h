// Runs one media stream of a profile for one consumer: it asks for the stream URI, runs an RTSP session on it, maps
// each packet's RTP time to wall-clock time with two clock managers per media kind (one falling back to the local
// clock, one with the device's time only), repairs H.264, H.265 and AAC payloads, and hands every packet and failure
// to the consumer on the thread that received it. After a failure it retries with a fresh URI and session. Handlers
// run on pool threads; the mutex guards the fields, clocks and patchers and is released before the consumer is called.
#pragma once

#include "onvif/rtppatchers/patcher-aac.h"
#include "onvif/rtppatchers/patcher-h264.h"
#include "onvif/rtppatchers/patcher-h265.h"
#include "onvif/rtsp/rtsp-client.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebmm/rtp/clock-manager.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ONVIF {

enum AdvRTPResultType : std::uint32_t { arPacket = 0, arTransportStream = 1, arFailed = 4, arAuthentication = 5 };

class AdvancedRTSPClient : public std::enable_shared_from_this<AdvancedRTSPClient> {
public:
    // The stream URI and whether the device sits behind NAT, which forces interleaved media.
    using UriRequest = zebbase::IRequestWithReturnValue<std::pair<zebbase::URL, bool>>;
    using UriRequestFactory = std::function<std::shared_ptr<UriRequest>()>;
    using Consumer =
        std::function<void(const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType, std::uint32_t subType,
                           const zebbase::Time& time, const zebbase::Time& deviceTime, std::uint32_t result)>;
    // The sub type that patched AAC goes on with.
    static constexpr std::uint32_t PatchedAacSubType = 16384;

    static std::shared_ptr<AdvancedRTSPClient> Make();
    ~AdvancedRTSPClient();

    void SetCredentials(const std::wstring& user, const std::wstring& password);
    // Undefined: no retry.
    void SetRetryDelay(const zebbase::Time& delay);

    // Stops what runs, then starts afresh; everything arrives through the consumer.
    void Start(UriRequestFactory factory, std::uint32_t mediaType, std::uint32_t subTypeMask, std::uint32_t flags,
               Consumer consumer);
    // Returns at once. Once the consumer call under way, if any, has returned, the consumer is not called again.
    void Stop();

private:
    struct Token {};
    friend struct PacketPathBench; // feeds packets in memory, as a session's receiver does
    friend struct PacketPathTest;  // the same, to count what a packet costs

public:
    explicit AdvancedRTSPClient(Token);

private:
    struct ClockSlot {
        zebmm::rtp::ClockManager local{false};
        zebmm::rtp::ClockManager device{true};
    };
    // What a stream learns about the device's RTP: made afresh for every session, whose timestamps and parameter
    // sets may differ from those of the one before.
    struct Repair {
        std::array<ClockSlot, 3> clocks; // video, audio, application
        PatcherH264 h264;
        PatcherH265 h265;
        PatcherAAC aac;
    };
    // The consumer, which is replaced only while no call of it is under way.
    struct CallbackSlot {
        std::uint32_t calls = 0;
        bool replacementPending = false;
        Consumer current;
        Consumer pending;

        Consumer Set(Consumer next);
        Consumer EndCall();
    };
    struct PatchedPacket {
        std::vector<std::uint8_t> bytes;
        std::uint32_t subType;
    };

    void OnGetRtspStreamUri(const std::shared_ptr<zebbase::IRequest>& request);
    void OnRtspResult(const std::shared_ptr<RTSPClient>& session, std::uint32_t result, std::uint32_t type);
    void OnPacketReceived(const std::shared_ptr<RTSPClient>& session, const RtpPacketCbArg& arg);
    void OnRetryDelay(const std::shared_ptr<zebbase::IRequest>& timer);
    std::shared_ptr<zebbase::DelayRequest> MakeRetryTimer();
    void StartRetryTimer(const std::shared_ptr<zebbase::DelayRequest>& timer);
    void StartUriRequest(const std::shared_ptr<UriRequest>& request);
    void EndCall();
    void Fail(std::uint32_t result);
    PatcherBase* PatcherFor(std::uint32_t& subType);
    static void ReleaseSession(const std::shared_ptr<RTSPClient>& session);

    zebbase::RecursiveMutex m_mutex;
    std::shared_ptr<RTSPClient> m_rtspClient;
    std::uint32_t m_mediaType = 0;
    std::uint32_t m_subTypeMask = 0;
    std::uint32_t m_flags = 0;
    zebbase::Time m_retryDelay;
    UriRequestFactory m_urlRequestFactory;
    std::shared_ptr<UriRequest> m_urlRequest;
    std::shared_ptr<zebbase::DelayRequest> m_retryTimer;
    std::unique_ptr<Repair> m_repair;
    CallbackSlot m_consumer;
    std::int32_t m_deliveries = 0;
    std::wstring m_user;
    std::wstring m_password;
};

} // namespace ONVIF
