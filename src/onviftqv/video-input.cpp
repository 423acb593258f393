#include "onviftqv/video-input.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onviftqv/camera-controller.h"
#include "onviftqv/data-stream.h"
#include "onviftqv/device-connection.h"
#include "onviftqv/video-data-stream-config.h"
#include "onviftqv/video-profile.h"
#include "zebbase/text/unicode.h"

namespace onviftqv {
namespace {

HRESULT NoState(VARIANT_BOOL* state)
{
    if (!state)
        return E_POINTER;
    *state = VARIANT_FALSE;
    return E_NOTIMPL;
}

} // namespace

VideoInput::VideoInput(std::shared_ptr<DeviceProxyInternal> connection, std::string sourceToken)
    : m_devProxy(std::move(connection)), m_sourceToken(std::move(sourceToken))
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (device && device->GetDeviceInfo().HasPtzProfile(m_sourceToken))
        m_controller = comkit::Make<CameraController>(m_devProxy, m_sourceToken);
}

VideoInput::~VideoInput()
{
    m_events.Clear();
}

namespace {

// A stream of the best profile of the source, chosen at each first start, unicast over UDP.
StreamSettings OfSource(const std::string& sourceToken)
{
    StreamSettings settings;
    settings.sourceToken = sourceToken;
    return settings;
}

} // namespace

comkit::Ptr<IDataStream> VideoInput::MakeStream(StreamSettings settings)
{
    comkit::Ptr<IUnknown> controller;
    if (m_controller)
        controller = m_controller.As<IUnknown>();
    return comkit::Make<DataStream>(m_devProxy, controller.Get(), MediaKind::Video, std::move(settings))->HandToHost();
}

HRESULT VideoInput::get_Stream(IDataStream** result)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        if (!m_stream)
            m_stream = MakeStream(OfSource(m_sourceToken));
        return m_stream;
    });
}

HRESULT VideoInput::CreateStream(IDataStream** result)
{
    return comkit::Return(result, [&] { return MakeStream(OfSource(m_sourceToken)); });
}

HRESULT VideoInput::GetStream(IDispatch* config, IDataStream** result)
{
    return comkit::Return(result, [&] {
        comkit::Ptr<IVideoDataStreamConfig> settings;
        if (!config)
            settings = comkit::Make<VideoDataStreamConfig>().As<IVideoDataStreamConfig>();
        else if (FAILED(config->QueryInterface(__uuidof(IVideoDataStreamConfig), settings.PutVoid())))
            throw comkit::Error(E_INVALIDARG);
        LONG protocol = 0;
        VARIANT_BOOL preferUnicast = VARIANT_FALSE;
        comkit::Ptr<IVideoProfile> profile;
        // Any answer but S_OK ends the call with it.
        const auto exactly = [](HRESULT code) {
            if (code != S_OK)
                throw comkit::Error(FAILED(code) ? code : E_FAIL);
        };
        exactly(settings->get_Protocol(&protocol));
        exactly(settings->get_PreferUnicast(&preferUnicast));
        exactly(settings->get_Profile(profile.Put()));

        StreamSettings stream;
        stream.protocol = static_cast<std::uint32_t>(protocol);
        stream.multicast = protocol != 1 && preferUnicast == VARIANT_FALSE;
        stream.fixed = true;
        if (!profile) {
            stream.sourceToken = m_sourceToken;
            return MakeStream(std::move(stream));
        }
        comkit::Bstr token, sourceToken;
        comkit::Ptr<IVideoSourceConfiguration> sourceConfiguration;
        comkit::Ptr<IVideoSource> source;
        exactly(profile->get_Token(token.Put()));
        exactly(profile->get_SourceConfiguration(sourceConfiguration.Put()));
        if (!sourceConfiguration)
            throw comkit::Error(E_INVALIDARG);
        exactly(sourceConfiguration->get_VideoSource(source.Put()));
        if (!source)
            throw comkit::Error(E_INVALIDARG);
        exactly(source->get_Token(sourceToken.Put()));
        if (sourceToken.ToUtf8() != m_sourceToken)
            throw comkit::Error(E_INVALIDARG); // a profile of another source
        comkit::Ptr<IVideoEncoderConfiguration> encoder;
        LONG coding = 0;
        // An encoding that the model didn't record leaves the default coding; the stream's description decides.
        if (SUCCEEDED(profile->get_EncoderConfiguration(encoder.Put())) && encoder &&
            SUCCEEDED(encoder->get_Encoding(&coding)))
            stream.coding = static_cast<std::uint32_t>(coding);
        stream.profileToken = token.ToUtf8();
        return MakeStream(std::move(stream));
    });
}

HRESULT VideoInput::get_Name(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Return(result, [&] {
        return comkit::Bstr::FromUtf8(device->GetDeviceInfo().GetVideoSourceConfigurationNames(m_sourceToken));
    });
}

HRESULT VideoInput::get_CameraController(ICameraController** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!m_controller)
        return E_NOTIMPL;
    return comkit::Return(result, [&] { return m_controller.As<ICameraController>(); });
}

HRESULT VideoInput::GetSignalState(VARIANT_BOOL* state)
{
    return NoState(state);
}

HRESULT VideoInput::GetMotionState(VARIANT_BOOL* state)
{
    return NoState(state);
}

HRESULT VideoInput::GetAlarmState(VARIANT_BOOL* state)
{
    return NoState(state);
}

HRESULT VideoInput::get_VideoProfiles(IVideoProfiles** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        if (!m_profiles) {
            const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
            if (!device)
                throw comkit::Error(E_UNEXPECTED);
            auto profiles = comkit::Make<VideoProfiles>();
            for (const auto& profile : device->GetDeviceInfo().GetProfilesOfVideoSource(m_sourceToken))
                profiles->Add(comkit::Make<VideoProfile>(profile));
            m_profiles = profiles;
        }
        return m_profiles.As<IVideoProfiles>();
    });
}

const comkit::DispatchTable<VideoInput>& VideoInput::Table(comkit::For<IVideoInput3>)
{
    using D = VideoInput;
    static constexpr comkit::DispatchName names[] = {{L"Stream", 1},
                                                     {L"ppDataStream", 0},
                                                     {L"get_Stream", 1},
                                                     {L"Name", 2},
                                                     {L"pValue", 0},
                                                     {L"get_Name", 2},
                                                     {L"Brightness", 3},
                                                     {L"get_Brightness", 3},
                                                     {L"put_Brightness", 3},
                                                     {L"Contrast", 4},
                                                     {L"get_Contrast", 4},
                                                     {L"put_Contrast", 4},
                                                     {L"CameraController", 5},
                                                     {L"ppCameraController", 0},
                                                     {L"get_CameraController", 5},
                                                     {L"GetSignalState", 6},
                                                     {L"pState", 0},
                                                     {L"GetMotionState", 7},
                                                     {L"GetAlarmState", 8},
                                                     {L"CreateStream", 9},
                                                     {L"GetRecordingState", 10},
                                                     {L"GetVideoInputState", 11},
                                                     {L"GetMotionDetectorsState", 12},
                                                     {L"GetStream", 13},
                                                     {L"pConfig", 0}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 1, &D::get_Stream>(),
        comkit::Member<D, 2, &D::get_Name>(),
        comkit::Property<D, 3, &D::get_Brightness, &D::put_Brightness>(),
        comkit::Property<D, 4, &D::get_Contrast, &D::put_Contrast>(),
        comkit::Member<D, 5, &D::get_CameraController>(),
        comkit::Member<D, 6, &D::GetSignalState>(),
        comkit::Member<D, 7, &D::GetMotionState>(),
        comkit::Member<D, 8, &D::GetAlarmState>(),
        comkit::Member<D, 9, &D::CreateStream>(),
        comkit::Member<D, 10, &D::GetRecordingState>(),
        comkit::Member<D, 11, &D::GetVideoInputState>(),
        comkit::Member<D, 12, &D::GetMotionDetectorsState>(),
        comkit::Member<D, 13, &D::GetStream>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

const comkit::DispatchTable<VideoInput>& VideoInput::Table(comkit::For<IVideoInputWithProfiles>)
{
    using D = VideoInput;
    static constexpr comkit::DispatchName names[] = {{L"VideoProfiles", 1}, {L"ppValue", 0}, {L"get_VideoProfiles", 1}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_VideoProfiles>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
