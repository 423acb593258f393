// The host's handle on one media stream of one input: its settings, the start count over its three live streams, its
// connection state and volume as events, and, between the first start and the last stop, the media path from the
// camera's RTP packets to stream items at the host. Any thread calls it. m_stateMutex is held only briefly and guards
// the counts, the client, the profile token and the listener entry; the client is started and stopped outside it.
// m_packetMutex (recursive) is held for each packet, also while the host's sinks run. A stop takes it once, after the
// run has ended, to wait for a packet under way on another thread: when a stop returns, no item of the run and none
// of a stopped live stream reaches the host. On the packet's own thread (a sink that stops) it does not wait, nor on a
// thread that holds the RTSP sessions' lock for a packet of another stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "comkit/connection-point.h"
#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "ombvopen.h"
#include "onvif/rtsp/advanced-rtsp-client.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "rvk.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/time/time.h"
#include "zebmm/com/com-helper.h"

namespace zebmm {
class EncodedFrame;
class IEncodedFrameFactory;
namespace rtp {
class DeencapsulatorDispatcher;
}
} // namespace zebmm

namespace onviftqv {

class DeviceProxyInternal;
class LiveStream;

enum class MediaKind : std::uint32_t { Video = 1, Audio = 2 };

// Which profile plays, and how the stream travels.
struct StreamSettings {
    std::string sourceToken;  // empty for a stream of a given profile
    std::string profileToken; // chosen at each first start when the source token is set
    bool multicast = false;
    std::uint32_t protocol = 0; // 0 RTP over UDP, 1 RTP over the RTSP connection
    std::uint32_t coding = 5;
    bool fixed = false; // made from a stream configuration: its settings can't change
};

// What brings a running stream's packets: the RTSP client of its profile's stream unless the stream is given another.
// Its calls mean what those of AdvancedRTSPClient mean.
class StreamClient {
public:
    virtual ~StreamClient() = default;
    virtual void SetCredentials(const std::wstring& user, const std::wstring& password) = 0;
    virtual void SetRetryDelay(const zebbase::Time& delay) = 0;
    virtual void Start(ONVIF::AdvancedRTSPClient::UriRequestFactory factory, std::uint32_t mediaType,
                       std::uint32_t subTypeMask, std::uint32_t flags,
                       ONVIF::AdvancedRTSPClient::Consumer consumer) = 0;
    virtual void Stop() = 0;
};
// Makes a new client for each run of a stream.
using StreamClientFactory = std::function<std::shared_ptr<StreamClient>()>;

class DataStream
    : public comkit::FreeThreadedObject<
          DataStream, comkit::NamedDispatch<DataStream, IDataStream>, comkit::NamedDispatch<DataStream, IDataStream2>,
          IOpenDataStream3, IOpenLiveDataStream2, ProvideClassInfo2<CLSID_DataStream, DIID_IDataStreamEvents>,
          comkit::ConnectionPointContainer<DataStream>> {
public:
    // E_UNEXPECTED (thrown) while the core is stopped. Without a client factory each run has an RTSP client.
    DataStream(std::shared_ptr<DeviceProxyInternal> connection, IUnknown* controller, MediaKind kind,
               StreamSettings settings, StreamClientFactory clients = {});
    ~DataStream() override;
    void FinalConstruct();

    // Hands the stream to the host's core and gives the host's object for it.
    comkit::Ptr<IDataStream> HandToHost();

    HRESULT QueryOther(REFIID iid, void** out) noexcept;

    // IDataStream
    HRESULT STDMETHODCALLTYPE get_Multicast(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_Multicast(VARIANT_BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_Encoder(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Encoder(LONG) override;
    HRESULT STDMETHODCALLTYPE get_Coding(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_Coding(LONG) override;
    HRESULT STDMETHODCALLTYPE get_Filter(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Filter(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_Volume(LONG value) override;
    HRESULT STDMETHODCALLTYPE get_MetaDataFilter(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_MetaDataFilter(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EnableLipSync(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_EnableLipSync(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG value) override;
    HRESULT STDMETHODCALLTYPE get_KeyFrameMode(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_KeyFrameMode(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MediaType(LONG* value) override;
    // IDataStream2
    HRESULT STDMETHODCALLTYPE get_ConnectionState(LONG* value) override;
    // IOpenDataStream3
    HRESULT STDMETHODCALLTYPE GetLiveStream(LONG index, IUnknown** stream) override;
    HRESULT STDMETHODCALLTYPE Reserved2() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Reserved3() override { return S_FALSE; }
    // IOpenLiveDataStream2
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* address, BSTR* proxyName, ULONG* input) override;

    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }
    static const comkit::DispatchTable<DataStream>& Table(comkit::For<IDataStream>);
    static const comkit::DispatchTable<DataStream>& Table(comkit::For<IDataStream2>);

    // From the live streams, on host threads.
    void StartInternal();
    void StopInternal();
    void RequestKeyItem();

    // From the core's shutdown: the client stops, and the next start starts afresh.
    void StopForShutdown();
    // Whether no client may call the stream any more.
    bool ConsumerReleased();

    // From the connection.
    void OnDisconnected();
    void OnConnectionState(ConnectResultEnum state);

private:
    friend struct PacketPathBench; // feeds packets in memory, as a running client does
    struct Listener;
    struct ShutdownHook;
    struct KeyFrameState {
        std::uint64_t counter = 16;
        bool pending = false;
        bool seen = false;
    };

    // Ends the run: no packet of it is handled after this returns, the next run's first packet starts the
    // de-encapsulators and the key-frame state afresh, and the client is stopped and dropped, outside the lock.
    void EndRun();
    // Waits for a packet that another thread is handling, and holds the packets off while the lock is kept.
    std::unique_lock<zebbase::RecursiveMutex> AwaitPacketUnderWay();
    bool IsCurrentRun(std::uint64_t generation) const;
    // time comes from the client's local clock manager, deviceTime from its device clock manager.
    void OnRtpReceived(std::uint64_t generation, const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                       std::uint32_t subType, const zebbase::Time& time, const zebbase::Time& deviceTime,
                       std::uint32_t result);
    // generation: the run of the client that handed the packet on; what a sink ends is not fired any more.
    void HandlePacket(std::uint64_t generation, const std::uint8_t* data, std::uint64_t size, std::uint32_t mediaType,
                      std::uint32_t subType, const zebbase::Time& time, const zebbase::Time& deviceTime);
    void OnVideoFrame(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                      const zebbase::Time& deviceTime);
    void FireItem(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                  const zebbase::Time& deviceTime, LiveStream& live);
    void FireCompanion(std::uint64_t generation, const std::shared_ptr<zebmm::EncodedFrame>& frame,
                       const zebbase::Time& deviceTime);
    void SendSynchronizationPoint();
    void SetReceiving(bool receiving);
    LONG ConnectionState();
    void PostEvent(DISPID id, LONG value, bool hasValue);

    template <class Value>
    HRESULT Setting(Value* out, Value value);

    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    comkit::Ptr<IUnknown> m_controller;
    const MediaKind m_kind;
    comkit::Ptr<IOpenCore> m_hostCore;
    std::shared_ptr<zebmm::IEncodedFrameFactory> m_frameFactory;
    static constexpr std::size_t kAudioLive = 0, kVideoLive = 1, kCompanionLive = 2;
    comkit::Ptr<LiveStream> m_live[3]; // by the indices above

    zebbase::Mutex m_stateMutex;
    StreamSettings m_settings;
    std::int32_t m_startCount = 0;
    // Of the client now running; a packet of an older one is dropped. Changed under the lock, read by packets
    // without it.
    std::atomic<std::uint64_t> m_generation{0};
    const StreamClientFactory m_clients;
    std::shared_ptr<StreamClient> m_client;
    std::weak_ptr<DataStream> m_consumer; // what the clients hold of the stream
    std::shared_ptr<Listener> m_listener;
    std::shared_ptr<ShutdownHook> m_shutdownHook;

    std::atomic<LONG> m_volume{100};
    std::atomic<LONG> m_deviceState{crNotConnected};
    std::atomic<bool> m_receiving{true};
    std::atomic<bool> m_wasConnected{false};
    std::atomic<bool> m_resetPending{false};
    std::atomic<bool> m_keyRequested{false};

    zebbase::RecursiveMutex m_packetMutex;
    std::unique_ptr<zebmm::rtp::DeencapsulatorDispatcher> m_dispatcher;
    KeyFrameState m_keyFrames;
    std::uint16_t m_lastSequence = 0;

    comkit::ConnectionPoint<IDispatch> m_events{*this, DIID_IDataStreamEvents};
    zebmm::com::ComHelper<DataStream> m_helper{this};
};

} // namespace onviftqv
