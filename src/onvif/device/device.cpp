#include "onvif/device/device.h"

#include "onvif/device/device-registry.h"
#include "onvif/device/init-request.h"
#include "onvif/device/keep-alive-request.h"
#include "onvif/device/rtsp-url-request.h"
#include "onvif/reqs/event-request.h"
#include "onvif/reqs/goto-preset-request.h"
#include "onvif/reqs/set-preset-request.h"
#include "onvif/reqs/set-relay-request.h"
#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/device-calls.h"
#include "onvif/soap/raw-event-forward-request.h"
#include "zebbase/net/tcp-connection.h"
#include "zebbase/req/start-request.h"

namespace ONVIF {

namespace {

TransportSettings Settings(const DeviceTimings& timings)
{
    TransportSettings settings;
    settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
    settings.makeEventRequest = [pause = timings.eventPullPause](const std::shared_ptr<TransactionManager>& tam,
                                                                 std::uint32_t options) {
        return std::make_shared<EventRequest>(tam, options, pause);
    };
    settings.responseTime = timings.responseTime;
    return settings;
}

} // namespace

Device::Device(const zebbase::URL& url, const DeviceTimings& timings)
    : m_transactionManager(std::make_shared<TransactionManager>(url, Settings(timings))),
      m_keepAlive(std::make_shared<KeepAliveRequest>(m_transactionManager, timings.keepAliveInterval))
{
    zebbase::StartRequest<KeepAliveRequest>(m_keepAlive, {});
}

Device::~Device()
{
    Disconnect();
}

std::shared_ptr<Device> CreateDevice(const zebbase::URL& url, const DeviceTimings& timings)
{
    auto device = std::make_shared<Device>(url, timings);
    if (DeviceRegistry::IsInstalled())
        DeviceRegistry::GetInstance()->Add(device);
    return device;
}

void Device::Disconnect()
{
    if (const auto keepAlive = std::move(m_keepAlive))
        keepAlive->Cancel();
    m_transactionManager->Disconnect();
}

std::shared_ptr<InitRequest> Device::CreateInitRequest()
{
    return std::make_shared<InitRequest>(m_transactionManager, shared_from_this());
}

std::shared_ptr<ConnectionStateRequest> Device::CreateConnectionStateRequest()
{
    return m_transactionManager->CreateConnectionStateRequest();
}

RtspUrlRequestFactory Device::MakeRtspUrlRequestFactory(const std::string& profileToken, TransportType transport)
{
    return [device = shared_from_this(), profileToken, transport]() -> std::shared_ptr<RtspUrlRequest> {
        return std::make_shared<RTSPUrlRequest>(device, profileToken, transport);
    };
}

zebbase::URL Device::GetDeviceServiceAddress() const
{
    return m_transactionManager->GetServiceAddress(Service::Device);
}

const PTZConfiguration* Device::FindPtzConfiguration(const std::string& profileToken) const
{
    for (const auto& profile : m_deviceInfo.profiles)
        if (profile.token == profileToken)
            return &profile.ptzConfiguration;
    return nullptr;
}

// Both axes always travel, so that a zero stops either; the generic spaces are named only where the configuration's
// default is another one.
std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__ContinuousMoveResponse*>>
Device::ContinuousMove(const std::string& profileToken, float pan, float tilt, float zoom)
{
    const auto* ptz = FindPtzConfiguration(profileToken);
    tt__Vector2D panTilt{pan, tilt, nullptr};
    tt__Vector1D zoomSpeed{zoom, nullptr};
    if (ptz && ptz->panTiltSpaceNotGeneric)
        panTilt.space = kGenericPanTiltVelocitySpace;
    if (ptz && ptz->zoomSpaceNotGeneric)
        zoomSpeed.space = kGenericZoomVelocitySpace;
    tt__PTZSpeed velocity{&panTilt, &zoomSpeed};
    return CreateRequest(m_transactionManager, _tptz__ContinuousMove{profileToken.c_str(), &velocity, nullptr});
}

std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__GotoHomePositionResponse*>>
Device::GotoHomePosition(const std::string& profileToken)
{
    const auto* ptz = FindPtzConfiguration(profileToken);
    const std::string panTiltSpace = ptz ? ptz->defaultPanTiltSpeedSpace.ToStringA() : std::string();
    const std::string zoomSpace = ptz ? ptz->defaultZoomSpeedSpace.ToStringA() : std::string();
    tt__Vector2D panTilt{};
    tt__Vector1D zoom{};
    tt__PTZSpeed speed{};
    if (ptz && ptz->hasDefaultSpeed) {
        if (ptz->defaultPanTiltSpeedSpace.IsValid()) {
            panTilt = {ptz->defaultPanSpeed, ptz->defaultTiltSpeed, panTiltSpace.c_str()};
            speed.PanTilt = &panTilt;
        }
        if (ptz->defaultZoomSpeedSpace.IsValid()) {
            zoom = {ptz->defaultZoomSpeed, zoomSpace.c_str()};
            speed.Zoom = &zoom;
        }
    }
    return CreateRequest(m_transactionManager,
                         _tptz__GotoHomePosition{profileToken.c_str(), ptz && ptz->hasDefaultSpeed ? &speed : nullptr});
}

std::shared_ptr<zebbase::IRequestWithReturnValue<_tptz__SetHomePositionResponse*>>
Device::SetHomePosition(const std::string& profileToken)
{
    return CreateRequest(m_transactionManager, _tptz__SetHomePosition{profileToken.c_str()});
}

std::shared_ptr<SetPresetRequest> Device::CreateSetPresetRequest(const std::string& profileToken,
                                                                 const PresetName& preset)
{
    return std::make_shared<SetPresetRequest>(m_transactionManager, profileToken, preset);
}

std::shared_ptr<GotoPresetRequest> Device::CreateGotoPresetRequest(const std::string& profileToken,
                                                                   const PresetName& preset)
{
    return std::make_shared<GotoPresetRequest>(m_transactionManager, profileToken, preset);
}

std::shared_ptr<RawEventForwardRequest> Device::CreateRawEventForwardRequest()
{
    return std::make_shared<RawEventForwardRequest>(m_transactionManager, m_description.flags);
}

std::shared_ptr<SetRelayRequest> Device::CreateSetRelayRequest(const std::string& relayToken, bool inactive)
{
    return std::make_shared<SetRelayRequest>(m_transactionManager, relayToken, inactive);
}

} // namespace ONVIF
