#include "onvif/device/init-request.h"

#include "onvif/device/device.h"
#include "onvif/device/init-readers.h"
#include "onvif/soap/device-calls.h"
#include "zebbase/req/error-category.h"

namespace ONVIF {

InitRequest::InitRequest(const std::shared_ptr<TransactionManager>& tam, const std::shared_ptr<Device>& device)
    : MetaRequest(true),
      m_transactionManager(tam),
      m_device(device),
      m_info(&device->GetDeviceInfo()),
      m_description(&device->GetDescription())
{}

// A required call that ends cancelled while the initialisation goes on (its connection was closed under it) fails
// the initialisation rather than letting it pass on the calls that did succeed. A cancelled call changes nothing
// else.
template <class Body, class Handle>
void InitRequest::Queue(const Body& body, bool required, Handle handle)
{
    const auto call = CreateSubRequest([&] { return CreateRequest(m_transactionManager, body); }, required);
    StartSubRequest(call, [this, required, handle](const std::shared_ptr<CallOfRequest<Body>>& finished) {
        const auto status = finished->GetStatus();
        if (status == zebbase::Status::Cancelled && required && !IsTerminating())
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        if (status == zebbase::Status::Cancelled)
            return;
        const auto* response = status == zebbase::Status::Succeeded ? finished->GetResult() : nullptr;
        handle(*finished, response);
    });
}

void InitRequest::DoStart()
{
    // No category: the device reports all of them.
    Queue(_tds__GetCapabilities{}, true, [this](auto&, const auto* response) {
        if (response)
            OnCapabilities(*response);
    });
    Queue(_tds__GetDeviceInformation{}, true, [this](auto&, const auto* response) {
        if (!response)
            return;
        if (const auto options = ReadDeviceInformation(*response, *m_description))
            m_transactionManager->SetOption(options);
    });
}

void InitRequest::OnCapabilities(const _tds__GetCapabilitiesResponse& response)
{
    const auto report = ReadCapabilities(response, *m_description);
    if (!report) {
        SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    for (ServiceType kind = 0; kind < Service::Count; ++kind)
        if (const auto& address = report->addresses[kind])
            m_transactionManager->SetServiceAddress(kind, *address);
    m_transactionManager->CompleteServiceAddrs();
    QueueFollowUps(report->hasEvents);
}

void InitRequest::QueueFollowUps(bool hasEvents)
{
    Queue(_trt__GetVideoSources{}, true, [this](auto&, const auto* response) {
        if (response)
            ReadVideoSources(*response, *m_info);
    });
    Queue(_trt__GetAudioSources{}, false, [this](auto&, const auto* response) {
        if (response)
            ReadAudioSources(*response, *m_info);
    });
    Queue(_trt__GetProfiles{}, true, [this](auto&, const auto* response) {
        if (response)
            ReadProfiles(*response, *m_info);
    });
    if (m_description->relayOutputCount != 0) {
        Queue(_tds__GetRelayOutputs{}, false, [this](auto&, const auto* response) {
            if (response)
                ReadRelayOutputs(*response, *m_info);
            else
                m_description->flags |= DescriptionFlag::RelayOutputsFailed;
        });
    }
    if (hasEvents) {
        Queue(_tev__GetEventProperties{}, false, [this](auto& call, const auto* response) {
            if (response)
                m_info->eventProperties = call.Inner()->GetRawResponse();
            else
                m_description->flags |= DescriptionFlag::EventPropertiesFailed;
        });
    }
}

void InitRequest::OnTerminate()
{
    m_info->Complete();
}

} // namespace ONVIF
