#include "onviftqv/video-profile.h"

#include "comkit/bstr.h"
#include "comkit/enumerator.h"

namespace onviftqv {
namespace {

// The host's codings of video encoders.
constexpr LONG kCodingMpeg4 = 0;
constexpr LONG kCodingH264 = 5;
constexpr LONG kCodingJpeg = 6;
// The host's codes of encoder profiles: H.264's first, then MPEG-4's.
constexpr LONG kFirstMpeg4Profile = 4;

comkit::Bstr Text(const std::string& text)
{
    return comkit::Bstr::FromUtf8(text);
}

// The profiles as VARIANTs holding their IDispatch.
struct ProfilesSource {
    std::vector<comkit::Ptr<VideoProfile>> profiles;
    ULONG Count() const noexcept { return static_cast<ULONG>(profiles.size()); }
    HRESULT Get(ULONG index, VARIANT* out) const noexcept
    {
        VariantInit(out);
        out->vt = VT_DISPATCH;
        out->pdispVal = static_cast<IVideoProfile*>(profiles[index].Get());
        out->pdispVal->AddRef();
        return S_OK;
    }
    static void Clear(VARIANT& item) noexcept { VariantClear(&item); }
};

} // namespace

HRESULT VideoSource::get_Token(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_source.token); });
}

HRESULT VideoSource::get_Framerate(LONG* value)
{
    return comkit::Return(value, [&] { return static_cast<LONG>(m_source.frameRate); });
}

HRESULT VideoSource::get_Resolution(VideoResolution* value)
{
    return comkit::Return(value, [&] { return VideoResolution{m_source.width, m_source.height}; });
}

VideoSourceConfiguration::VideoSourceConfiguration(const ONVIF::Profile& profile)
    : m_configuration(profile.videoSourceConfiguration), m_source(comkit::Make<VideoSource>(profile.videoSource))
{}

HRESULT VideoSourceConfiguration::get_Token(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_configuration.token); });
}

HRESULT VideoSourceConfiguration::get_Name(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_configuration.name); });
}

HRESULT VideoSourceConfiguration::get_VideoSource(IVideoSource** value)
{
    return comkit::Return(value, [&] { return m_source.As<IVideoSource>(); });
}

HRESULT VideoSourceConfiguration::get_Bounds(VideoBounds* value)
{
    return comkit::Return(value, [&] {
        return VideoBounds{m_configuration.x, m_configuration.y, m_configuration.width, m_configuration.height};
    });
}

HRESULT MulticastConfiguration::get_Address(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_multicast.address); });
}

HRESULT MulticastConfiguration::get_Port(LONG* value)
{
    return comkit::Return(value, [&] { return static_cast<LONG>(m_multicast.port); });
}

HRESULT MulticastConfiguration::get_TTL(LONG* value)
{
    return comkit::Return(value, [&] { return static_cast<LONG>(m_multicast.ttl); });
}

HRESULT MulticastConfiguration::get_AutoStart(VARIANT_BOOL* value)
{
    return comkit::Return(value, [&] { return m_multicast.autoStart ? VARIANT_TRUE : VARIANT_FALSE; });
}

const comkit::DispatchTable<MulticastConfiguration>& MulticastConfiguration::Table(comkit::For<IMulticastConfiguration>)
{
    using D = MulticastConfiguration;
    static constexpr comkit::DispatchName names[] = {{L"Address", 1}, {L"pValue", 0},    {L"get_Address", 1},
                                                     {L"Port", 2},    {L"get_Port", 2},  {L"TTL", 3},
                                                     {L"get_TTL", 3}, {L"AutoStart", 4}, {L"get_AutoStart", 4}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 1, &D::get_Address>(), comkit::Member<D, 2, &D::get_Port>(),
        comkit::Member<D, 3, &D::get_TTL>(), comkit::Member<D, 4, &D::get_AutoStart>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

VideoEncoderConfiguration::VideoEncoderConfiguration(const ONVIF::VideoEncoderConfiguration& configuration)
    : m_configuration(configuration)
{
    if (configuration.multicastIPv4)
        m_multicast = comkit::Make<MulticastConfiguration>(configuration.multicast);
}

HRESULT VideoEncoderConfiguration::get_Token(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_configuration.token); });
}

HRESULT VideoEncoderConfiguration::get_Name(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_configuration.name); });
}

HRESULT VideoEncoderConfiguration::get_Encoding(LONG* value)
{
    return comkit::Return(value, [&] {
        switch (m_configuration.encoding) {
        case ONVIF::Codec::H264:
            return kCodingH264;
        case ONVIF::Codec::MPEG4:
            return kCodingMpeg4;
        case ONVIF::Codec::JPEG:
            return kCodingJpeg;
        default:
            throw comkit::Error(E_UNEXPECTED);
        }
    });
}

HRESULT VideoEncoderConfiguration::get_Resolution(VideoResolution* value)
{
    return comkit::Return(value, [&] { return VideoResolution{m_configuration.width, m_configuration.height}; });
}

HRESULT VideoEncoderConfiguration::get_Quality(double* value)
{
    return comkit::Return(value, [&] { return static_cast<double>(m_configuration.quality); });
}

HRESULT VideoEncoderConfiguration::get_RateControl(VideoRateControl* value)
{
    return comkit::Return(value, [&] {
        if (!m_configuration.hasRateControl)
            throw comkit::Error(E_NOTIMPL);
        return VideoRateControl{m_configuration.frameRateLimit, m_configuration.encodingInterval,
                                m_configuration.bitrateLimit};
    });
}

HRESULT VideoEncoderConfiguration::get_Config(VideoCodingConfig* value)
{
    return comkit::Return(value, [&] {
        const auto& c = m_configuration;
        if (c.encoding == ONVIF::Codec::H264 && c.h264Profile >= 0 && c.h264Profile < kFirstMpeg4Profile)
            return VideoCodingConfig{c.govLength, c.h264Profile};
        if (c.encoding == ONVIF::Codec::MPEG4 && c.mpeg4Profile >= 0 && c.mpeg4Profile < 2)
            return VideoCodingConfig{c.govLength, kFirstMpeg4Profile + c.mpeg4Profile};
        if (c.encoding == ONVIF::Codec::JPEG)
            throw comkit::Error(E_NOTIMPL);
        throw comkit::Error(E_UNEXPECTED);
    });
}

HRESULT VideoEncoderConfiguration::get_Multicast(IMulticastConfiguration** value)
{
    return comkit::Return(value, [&] { return m_multicast.As<IMulticastConfiguration>(); });
}

HRESULT VideoEncoderConfiguration::get_SessionTimeout(LONG* value)
{
    return comkit::Return(value,
                          [&] { return static_cast<LONG>(m_configuration.sessionTimeout.ToMilliseconds() / 1000); });
}

VideoProfile::VideoProfile(const ONVIF::Profile& profile)
    : m_name(profile.name),
      m_token(profile.token),
      m_fixed(profile.fixed),
      m_source(comkit::Make<VideoSourceConfiguration>(profile)),
      m_encoder(comkit::Make<VideoEncoderConfiguration>(profile.videoEncoderConfiguration))
{}

HRESULT VideoProfile::get_Name(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_name); });
}

HRESULT VideoProfile::get_Token(BSTR* value)
{
    return comkit::Return(value, [&] { return Text(m_token); });
}

HRESULT VideoProfile::get_Fixed(VARIANT_BOOL* value)
{
    return comkit::Return(value, [&] { return m_fixed ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT VideoProfile::get_SourceConfiguration(IVideoSourceConfiguration** value)
{
    return comkit::Return(value, [&] { return m_source.As<IVideoSourceConfiguration>(); });
}

HRESULT VideoProfile::get_EncoderConfiguration(IVideoEncoderConfiguration** value)
{
    return comkit::Return(value, [&] { return m_encoder.As<IVideoEncoderConfiguration>(); });
}

const comkit::DispatchTable<VideoProfile>& VideoProfile::Table(comkit::For<IVideoProfile>)
{
    using D = VideoProfile;
    static constexpr comkit::DispatchName names[] = {{L"Name", 1},
                                                     {L"pValue", 0},
                                                     {L"get_Name", 1},
                                                     {L"Token", 2},
                                                     {L"get_Token", 2},
                                                     {L"Fixed", 3},
                                                     {L"get_Fixed", 3},
                                                     {L"SourceConfiguration", 4},
                                                     {L"ppValue", 0},
                                                     {L"get_SourceConfiguration", 4},
                                                     {L"EncoderConfiguration", 5},
                                                     {L"get_EncoderConfiguration", 5}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 1, &D::get_Name>(), comkit::Member<D, 2, &D::get_Token>(),
        comkit::Member<D, 3, &D::get_Fixed>(), comkit::Member<D, 4, &D::get_SourceConfiguration>(),
        comkit::Member<D, 5, &D::get_EncoderConfiguration>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

HRESULT VideoProfiles::get_Item(LONG index, IVideoProfile** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (index < 1)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) > m_profiles.size())
        return E_FAIL;
    return comkit::Return(item, [&] { return m_profiles[static_cast<std::size_t>(index) - 1].As<IVideoProfile>(); });
}

HRESULT VideoProfiles::get__NewEnum(IUnknown** enumerator)
{
    return comkit::Return(enumerator, [&] {
        using Enum = comkit::Enumerator<IEnumVARIANT, VARIANT, ProfilesSource>;
        return comkit::Ptr<IUnknown>(comkit::Make<Enum>(ProfilesSource{m_profiles}).Get());
    });
}

HRESULT VideoProfiles::get_Count(LONG* count)
{
    return comkit::Return(count, [&] { return static_cast<LONG>(m_profiles.size()); });
}

} // namespace onviftqv
