// The client side of one connected device: its model and description, its transaction manager and keep-alive, and
// the makers of every request of the device. Made by CreateDevice from the device URL with user and password inside.
//
// No lock of its own: the initialisation writes the model and description while the connecting host thread waits,
// and they are only read afterwards. The two pointer fields change only in the constructor and Disconnect, which
// runs on a host thread or, through the destructor, on whichever thread drops the last reference.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "onvif/device/device-description.h"
#include "onvif/device/device-info.h"
#include "onvif/reqs/preset-name.h"
#include "zebbase/net/url.h"
#include "zebbase/req/irequest.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class ConnectionStateRequest;
class GotoPresetRequest;
class InitRequest;
class KeepAliveRequest;
class RawEventForwardRequest;
class SetPresetRequest;
class SetRelayRequest;
class TransactionManager;
struct _tptz__ContinuousMoveResponse;
struct _tptz__GotoHomePositionResponse;
struct _tptz__SetHomePositionResponse;

enum class TransportType : std::uint32_t { TCP = 0, UDPUnicast = 1, UDPMulticast = 2 };

using RtspUrlRequest = zebbase::IRequestWithReturnValue<std::pair<zebbase::URL, bool>>;
using RtspUrlRequestFactory = std::function<std::shared_ptr<RtspUrlRequest>()>;

// The waits of a device; tests shorten them.
struct DeviceTimings {
    zebbase::Time keepAliveInterval = zebbase::Time::FromSeconds(20);
    zebbase::Time eventPullPause = zebbase::Time::FromSeconds(1);
    zebbase::Time responseTime = zebbase::Time::FromSeconds(12);
};

class Device : public std::enable_shared_from_this<Device> {
public:
    explicit Device(const zebbase::URL& url, const DeviceTimings& timings = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::shared_ptr<InitRequest> CreateInitRequest();
    std::shared_ptr<ConnectionStateRequest> CreateConnectionStateRequest();
    RtspUrlRequestFactory MakeRtspUrlRequestFactory(const std::string& profileToken, TransportType transport);
    zebbase::URL GetDeviceServiceAddress() const;

    // PTZ calls, registered and unstarted.
    std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__ContinuousMoveResponse*>>
    ContinuousMove(const std::string& profileToken, float pan, float tilt, float zoom);
    std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__GotoHomePositionResponse*>>
    GotoHomePosition(const std::string& profileToken);
    std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__SetHomePositionResponse*>>
    SetHomePosition(const std::string& profileToken);

    // Device operations, unstarted.
    std::shared_ptr<SetPresetRequest> CreateSetPresetRequest(const std::string& profileToken, const PresetName& preset);
    std::shared_ptr<GotoPresetRequest> CreateGotoPresetRequest(const std::string& profileToken,
                                                               const PresetName& preset);
    std::shared_ptr<RawEventForwardRequest> CreateRawEventForwardRequest();
    std::shared_ptr<SetRelayRequest> CreateSetRelayRequest(const std::string& relayToken, bool inactive);

    // Ends the session: the keep-alive stops and the manager ends every call. May run again.
    void Disconnect();

    DeviceInfo& GetDeviceInfo() { return m_deviceInfo; }
    const DeviceInfo& GetDeviceInfo() const { return m_deviceInfo; }
    DeviceDescription& GetDescription() { return m_description; }
    const DeviceDescription& GetDescription() const { return m_description; }
    const std::shared_ptr<TransactionManager>& GetTransactionManager() const { return m_transactionManager; }

private:
    const PTZConfiguration* FindPtzConfiguration(const std::string& profileToken) const;

    DeviceInfo m_deviceInfo;
    DeviceDescription m_description;
    std::shared_ptr<TransactionManager> m_transactionManager;
    std::shared_ptr<KeepAliveRequest> m_keepAlive;
};

// Makes the device and registers it, weakly, with the registry when there is one.
std::shared_ptr<Device> CreateDevice(const zebbase::URL& url, const DeviceTimings& timings = {});

} // namespace ONVIF
