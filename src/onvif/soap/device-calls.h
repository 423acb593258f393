// The calls that a device, its operations and its proxy make, one per ONVIF operation used: each fixes the
// operation's wrapper, response record, row, service and time-out. CreateRequest makes the call, initialised and
// registered with the manager, unstarted; the caller starts it. Called on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "onvif/binding/duration.h"
#include "onvif/binding/generated/operations/ns5-pull-messages.h"
#include "onvif/binding/generated/operations/ns6-create-pull-point-subscription.h"
#include "onvif/binding/generated/operations/ns6-get-event-properties.h"
#include "onvif/binding/generated/operations/tds-get-capabilities.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tds-get-relay-outputs.h"
#include "onvif/binding/generated/operations/tds-get-wsdl-url.h"
#include "onvif/binding/generated/operations/tds-set-relay-output-settings.h"
#include "onvif/binding/generated/operations/tds-set-relay-output-state.h"
#include "onvif/binding/generated/operations/tptz-continuous-move.h"
#include "onvif/binding/generated/operations/tptz-get-presets.h"
#include "onvif/binding/generated/operations/tptz-goto-home-position.h"
#include "onvif/binding/generated/operations/tptz-goto-preset.h"
#include "onvif/binding/generated/operations/tptz-set-home-position.h"
#include "onvif/binding/generated/operations/tptz-set-preset.h"
#include "onvif/binding/generated/operations/trt-get-audio-sources.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-stream-uri.h"
#include "onvif/binding/generated/operations/trt-get-video-sources.h"
#include "onvif/binding/generated/operations/trt-set-synchronization-point.h"
#include "onvif/soap/soap-transaction-request-wrapper.h"

namespace ONVIF {

template <class Wrap, class Resp, std::uint32_t Row, ServiceType Kind, bool Raw = false>
struct CallOf {
    using Wrapper = Wrap;
    using Response = Resp;
    static constexpr std::uint32_t row = Row;
    static constexpr ServiceType kind = Kind;
    static constexpr bool raw = Raw; // the answer's text is kept as well
};

template <class Request>
struct CallTraits;

// clang-format off
template <> struct CallTraits<_tds__GetWsdlUrl> : CallOf<__tds__GetWsdlUrl, _tds__GetWsdlUrlResponse, Operation::tds__GetWsdlUrl, Service::Device> {};
template <> struct CallTraits<_tds__GetCapabilities> : CallOf<__tds__GetCapabilities, _tds__GetCapabilitiesResponse, Operation::tds__GetCapabilities, Service::Device> {};
template <> struct CallTraits<_tds__GetDeviceInformation> : CallOf<__tds__GetDeviceInformation, _tds__GetDeviceInformationResponse, Operation::tds__GetDeviceInformation, Service::Device> {};
template <> struct CallTraits<_tds__GetRelayOutputs> : CallOf<__tds__GetRelayOutputs, _tds__GetRelayOutputsResponse, Operation::tds__GetRelayOutputs, Service::DeviceIO> {};
template <> struct CallTraits<_tds__SetRelayOutputSettings> : CallOf<__tds__SetRelayOutputSettings, _tds__SetRelayOutputSettingsResponse, Operation::tds__SetRelayOutputSettings, Service::DeviceIO> {};
template <> struct CallTraits<_tds__SetRelayOutputState> : CallOf<__tds__SetRelayOutputState, _tds__SetRelayOutputStateResponse, Operation::tds__SetRelayOutputState, Service::DeviceIO> {};
template <> struct CallTraits<_trt__GetProfiles> : CallOf<__trt__GetProfiles, _trt__GetProfilesResponse, Operation::trt__GetProfiles, Service::Media> {};
template <> struct CallTraits<_trt__GetVideoSources> : CallOf<__trt__GetVideoSources, _trt__GetVideoSourcesResponse, Operation::trt__GetVideoSources, Service::Media> {};
template <> struct CallTraits<_trt__GetAudioSources> : CallOf<__trt__GetAudioSources, _trt__GetAudioSourcesResponse, Operation::trt__GetAudioSources, Service::Media> {};
template <> struct CallTraits<_trt__GetStreamUri> : CallOf<__trt__GetStreamUri, _trt__GetStreamUriResponse, Operation::trt__GetStreamUri, Service::Media> {};
template <> struct CallTraits<_trt__SetSynchronizationPoint> : CallOf<__trt__SetSynchronizationPoint, _trt__SetSynchronizationPointResponse, Operation::trt__SetSynchronizationPoint, Service::Media> {};
template <> struct CallTraits<_tptz__ContinuousMove> : CallOf<__tptz__ContinuousMove, _tptz__ContinuousMoveResponse, Operation::tptz__ContinuousMove, Service::PTZ> {};
template <> struct CallTraits<_tptz__GotoHomePosition> : CallOf<__tptz__GotoHomePosition, _tptz__GotoHomePositionResponse, Operation::tptz__GotoHomePosition, Service::PTZ> {};
template <> struct CallTraits<_tptz__SetHomePosition> : CallOf<__tptz__SetHomePosition, _tptz__SetHomePositionResponse, Operation::tptz__SetHomePosition, Service::PTZ> {};
template <> struct CallTraits<_tptz__GetPresets> : CallOf<__tptz__GetPresets, _tptz__GetPresetsResponse, Operation::tptz__GetPresets, Service::PTZ> {};
template <> struct CallTraits<_tptz__GotoPreset> : CallOf<__tptz__GotoPreset, _tptz__GotoPresetResponse, Operation::tptz__GotoPreset, Service::PTZ> {};
template <> struct CallTraits<_tptz__SetPreset> : CallOf<__tptz__SetPreset, _tptz__SetPresetResponse, Operation::tptz__SetPreset, Service::PTZ> {};
template <> struct CallTraits<_tev__GetEventProperties> : CallOf<__ns6__GetEventProperties, _tev__GetEventPropertiesResponse, Operation::ns6__GetEventProperties, Service::Event, true> {};
template <> struct CallTraits<_tev__CreatePullPointSubscription> : CallOf<__ns6__CreatePullPointSubscription, _tev__CreatePullPointSubscriptionResponse, Operation::ns6__CreatePullPointSubscription, Service::Event> {};
template <> struct CallTraits<_tev__PullMessages> : CallOf<__ns5__PullMessages, _tev__PullMessagesResponse, Operation::ns5__PullMessages, Service::Event, true> {};
// clang-format on

// What a call adds to its response timer: nothing for most; 2 s for the stream URI; for a pull, the time the device
// may hold it; and the key-frame request sets none.
template <class Request>
zebbase::Time CallTimeout(const Request&)
{
    return zebbase::Time::FromSeconds(0);
}
inline zebbase::Time CallTimeout(const _trt__GetStreamUri&)
{
    return zebbase::Time::FromSeconds(2);
}
inline zebbase::Time CallTimeout(const _trt__SetSynchronizationPoint&)
{
    return zebbase::Time::Undefined();
}
inline zebbase::Time CallTimeout(const _tev__PullMessages& request)
{
    const int seconds = ParseDuration(request.Timeout);
    return zebbase::Time::FromSeconds(seconds > 0 ? seconds : 0);
}

template <class Request>
using CallOfRequest = SOAPTransactionRequestWrapper<
    typename CallTraits<Request>::Response,
    std::conditional_t<CallTraits<Request>::raw, RawSOAPTransactionRequest, SOAPTransactionRequest>>;

// endpoint: empty for the manager's address of the operation's service. The request must stay valid only during this
// call: the envelopes are written here.
template <class Request>
std::shared_ptr<CallOfRequest<Request>>
CreateRequest(const std::shared_ptr<TransactionManager>& tam, const Request& request, const zebbase::URL& endpoint = {},
              const std::string& subscriptionId = {}, const std::string& subscriptionNamespace = {})
{
    using Traits = CallTraits<Request>;
    // The writer only reads the request; the generated wrapper merely points to it.
    const typename Traits::Wrapper wrapper{const_cast<Request*>(&request)};
    CallOptions options;
    options.endpoint = endpoint;
    options.subscriptionId = subscriptionId;
    options.subscriptionNamespace = subscriptionNamespace;
    options.timeout = CallTimeout(request);
    options.continuousMove = std::is_same_v<Request, _tptz__ContinuousMove>;
    using Base = std::conditional_t<Traits::raw, RawSOAPTransactionRequest, SOAPTransactionRequest>;
    return MakeCall<typename Traits::Response, Base>(tam, Traits::kind, Traits::row, wrapper, options);
}

} // namespace ONVIF
