#include "onvif/device/rtsp-url-request.h"

#include "onvif/device/url-text.h"
#include "onvif/soap/device-calls.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

namespace {

using StreamUriCall = CallOfRequest<_trt__GetStreamUri>;

std::string Name(TransportType transport)
{
    switch (transport) {
    case TransportType::TCP:
        return "TCP";
    case TransportType::UDPUnicast:
        return "UDPUnicast";
    case TransportType::UDPMulticast:
        return "UDPMulticast";
    }
    return std::to_string(static_cast<std::uint32_t>(transport));
}

tt__StreamType StreamFor(TransportType transport, const VideoEncoderConfiguration& encoder)
{
    switch (transport) {
    case TransportType::UDPUnicast:
        return encoder.unicastUsable ? tt__StreamType::RTP_Unicast : tt__StreamType::RTP_Multicast;
    case TransportType::UDPMulticast:
        return encoder.multicastUsable ? tt__StreamType::RTP_Multicast : tt__StreamType::RTP_Unicast;
    default:
        return tt__StreamType::RTP_Unicast;
    }
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

RTSPUrlRequest::RTSPUrlRequest(const std::shared_ptr<Device>& device, std::string profileToken, TransportType transport)
    : MetaRequest(true), m_profileToken(std::move(profileToken)), m_transport(transport), m_device(device)
{
    m_result = {zebbase::URL::MakeEmpty(), false};
}

void RTSPUrlRequest::DoStart()
{
    Profile profile;
    if (!m_device->GetDeviceInfo().GetProfile(m_profileToken, profile)) {
        ZEBBASE_LOG(2, "Got not get profile information for " << m_profileToken);
        SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    const auto& tam = m_device->GetTransactionManager();
    if (tam->NatDetected()) {
        ZEBBASE_LOG(1, "Overwriting requested transport type " << Name(m_transport)
                                                               << " with TransportType::TCP due to NAT");
        m_transport = TransportType::TCP;
    }
    const auto call = CreateSubRequest([&] {
        tt__Transport transport{
            m_transport == TransportType::TCP ? tt__TransportProtocol::HTTP : tt__TransportProtocol::UDP, nullptr};
        tt__StreamSetup setup{nullptr, StreamFor(m_transport, profile.videoEncoderConfiguration), &transport, 0,
                              nullptr};
        return CreateRequest(tam, _trt__GetStreamUri{&setup, m_profileToken.c_str()});
    });
    StartSubRequest(call, [this](const std::shared_ptr<StreamUriCall>& finished) {
        const auto status = finished->GetStatus();
        if (status == zebbase::Status::Cancelled && !IsTerminating())
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        if (status != zebbase::Status::Succeeded)
            return;
        const auto* response = finished->GetResult();
        const auto* mediaUri = response ? response->MediaUri : nullptr;
        std::string text = mediaUri && mediaUri->Uri ? mediaUri->Uri : "";
        if (m_transport == TransportType::TCP)
            text = ReplaceAll(std::move(text), "http://", "rtsp://");
        auto url = ParseTrimmed(text.c_str());
        if (!url.IsValid()) {
            ZEBBASE_LOG(2, "Got invalid RTSP uri " << WithoutCredentials(text));
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
            return;
        }
        const auto& tam = m_device->GetTransactionManager();
        const bool nat = tam->NatDetected();
        if (nat) {
            const auto device = m_device->GetDeviceServiceAddress();
            ZEBBASE_LOG(1, "Overwriting received rtsp url " << WithoutCredentials(url) << " with host "
                                                            << device.GetHost().ToString() << " and port "
                                                            << device.GetPort() << " due to NAT");
            url.SetHost(device.GetHost());
            url.SetPort(device.GetPort());
        }
        m_result = {std::move(url), nat};
    });
}

} // namespace ONVIF
