#include "onvif/device/init-request.h"

#include "onvif/binding/generated/operations/ns6-get-event-properties.h"
#include "onvif/binding/generated/operations/tds-get-capabilities.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tds-get-relay-outputs.h"
#include "onvif/binding/generated/operations/trt-get-audio-sources.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-video-sources.h"
#include "onvif/device/device.h"
#include "onvif/device/init-readers.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"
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
template <class Response, class Base, class Wrapper, class Handle>
void InitRequest::Queue(std::uint32_t kind, std::uint32_t operation, const Wrapper& wrapper, bool required,
                        Handle handle)
{
    using Call = SOAPTransactionRequestWrapper<Response, Base>;
    const auto call = CreateSubRequest(
        [&] { return MakeCall<Response, Base>(m_transactionManager, kind, operation, wrapper); }, required);
    StartSubRequest(call, [this, required, handle](const std::shared_ptr<Call>& finished) {
        const auto status = finished->GetStatus();
        if (status == zebbase::Status::Cancelled && required && !IsTerminating())
            SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        if (status == zebbase::Status::Cancelled)
            return;
        handle(*finished);
    });
}

void InitRequest::DoStart()
{
    _tds__GetCapabilities capabilities{};
    Queue<_tds__GetCapabilitiesResponse, SOAPTransactionRequest>(
        Service::Device, Operation::tds__GetCapabilities, __tds__GetCapabilities{&capabilities}, true,
        [this](auto& call) {
            if (call.GetStatus() == zebbase::Status::Succeeded && call.GetResult())
                OnCapabilities(*call.GetResult());
        });

    _tds__GetDeviceInformation information{};
    Queue<_tds__GetDeviceInformationResponse, SOAPTransactionRequest>(
        Service::Device, Operation::tds__GetDeviceInformation, __tds__GetDeviceInformation{&information}, true,
        [this](auto& call) {
            if (call.GetStatus() != zebbase::Status::Succeeded || !call.GetResult())
                return;
            if (const auto options = ReadDeviceInformation(*call.GetResult(), *m_description))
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
    _trt__GetVideoSources videoSources{};
    Queue<_trt__GetVideoSourcesResponse, SOAPTransactionRequest>(
        Service::Media, Operation::trt__GetVideoSources, __trt__GetVideoSources{&videoSources}, true,
        [this](auto& call) {
            if (call.GetStatus() == zebbase::Status::Succeeded && call.GetResult())
                ReadVideoSources(*call.GetResult(), *m_info);
        });

    _trt__GetAudioSources audioSources{};
    Queue<_trt__GetAudioSourcesResponse, SOAPTransactionRequest>(
        Service::Media, Operation::trt__GetAudioSources, __trt__GetAudioSources{&audioSources}, false,
        [this](auto& call) {
            if (call.GetStatus() == zebbase::Status::Succeeded && call.GetResult())
                ReadAudioSources(*call.GetResult(), *m_info);
        });

    _trt__GetProfiles profiles{};
    Queue<_trt__GetProfilesResponse, SOAPTransactionRequest>(
        Service::Media, Operation::trt__GetProfiles, __trt__GetProfiles{&profiles}, true, [this](auto& call) {
            if (call.GetStatus() == zebbase::Status::Succeeded && call.GetResult())
                ReadProfiles(*call.GetResult(), *m_info);
        });

    if (m_description->relayOutputCount != 0) {
        _tds__GetRelayOutputs relays{};
        Queue<_tds__GetRelayOutputsResponse, SOAPTransactionRequest>(
            Service::DeviceIO, Operation::tds__GetRelayOutputs, __tds__GetRelayOutputs{&relays}, false,
            [this](auto& call) {
                if (call.GetStatus() == zebbase::Status::Succeeded && call.GetResult())
                    ReadRelayOutputs(*call.GetResult(), *m_info);
                else
                    m_description->flags |= DescriptionFlag::RelayOutputsFailed;
            });
    }

    if (hasEvents) {
        _tev__GetEventProperties properties{};
        Queue<_tev__GetEventPropertiesResponse, RawSOAPTransactionRequest>(
            Service::Event, Operation::ns6__GetEventProperties, __ns6__GetEventProperties{&properties}, false,
            [this](auto& call) {
                if (call.GetStatus() == zebbase::Status::Succeeded)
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
