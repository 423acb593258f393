// The media profiles of one video input as a read-only tree: each profile with its video source configuration, video
// source and encoder configuration with its multicast group. Made from a copy of the device record when the host first
// asks, then never changed, so any thread may read them without a lock.
#pragma once

#include <string>
#include <vector>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onvif/device/onvif-profile.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/type-libraries.h"

namespace onviftqv {

class VideoSource
    : public comkit::FreeThreadedObject<VideoSource, comkit::TypeLibDispatch<zebmm::com::OnvifLibrary, IVideoSource>> {
public:
    explicit VideoSource(const ONVIF::VideoSource& source) : m_source(source) {}
    HRESULT STDMETHODCALLTYPE get_Token(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Framerate(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Resolution(VideoResolution* value) override;

private:
    const ONVIF::VideoSource m_source;
    zebmm::com::ComHelper<VideoSource> m_helper{this};
};

class VideoSourceConfiguration
    : public comkit::FreeThreadedObject<VideoSourceConfiguration,
                                        comkit::TypeLibDispatch<zebmm::com::OnvifLibrary, IVideoSourceConfiguration>> {
public:
    explicit VideoSourceConfiguration(const ONVIF::Profile& profile);
    HRESULT STDMETHODCALLTYPE get_Token(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_VideoSource(IVideoSource** value) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(VideoBounds* value) override;

private:
    const ONVIF::VideoSourceConfiguration m_configuration;
    comkit::Ptr<VideoSource> m_source;
    zebmm::com::ComHelper<VideoSourceConfiguration> m_helper{this};
};

class MulticastConfiguration
    : public comkit::FreeThreadedObject<MulticastConfiguration,
                                        comkit::NamedDispatch<MulticastConfiguration, IMulticastConfiguration>> {
public:
    explicit MulticastConfiguration(const ONVIF::MulticastConfiguration& multicast) : m_multicast(multicast) {}
    HRESULT STDMETHODCALLTYPE get_Address(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Port(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_TTL(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_AutoStart(VARIANT_BOOL* value) override;
    static const comkit::DispatchTable<MulticastConfiguration>& Table(comkit::For<IMulticastConfiguration>);

private:
    const ONVIF::MulticastConfiguration m_multicast;
    zebmm::com::ComHelper<MulticastConfiguration> m_helper{this};
};

class VideoEncoderConfiguration
    : public comkit::FreeThreadedObject<VideoEncoderConfiguration,
                                        comkit::TypeLibDispatch<zebmm::com::OnvifLibrary, IVideoEncoderConfiguration>> {
public:
    explicit VideoEncoderConfiguration(const ONVIF::VideoEncoderConfiguration& configuration);
    HRESULT STDMETHODCALLTYPE get_Token(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    // The host's coding: 5 H.264, 0 MPEG-4, 6 JPEG; E_UNEXPECTED for any other.
    HRESULT STDMETHODCALLTYPE get_Encoding(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Resolution(VideoResolution* value) override;
    HRESULT STDMETHODCALLTYPE get_Quality(double* value) override;
    HRESULT STDMETHODCALLTYPE get_RateControl(VideoRateControl* value) override;
    HRESULT STDMETHODCALLTYPE get_Config(VideoCodingConfig* value) override;
    HRESULT STDMETHODCALLTYPE get_Multicast(IMulticastConfiguration** value) override;
    HRESULT STDMETHODCALLTYPE get_SessionTimeout(LONG* value) override;

private:
    const ONVIF::VideoEncoderConfiguration m_configuration;
    comkit::Ptr<MulticastConfiguration> m_multicast;
    zebmm::com::ComHelper<VideoEncoderConfiguration> m_helper{this};
};

class VideoProfile
    : public comkit::FreeThreadedObject<VideoProfile, comkit::NamedDispatch<VideoProfile, IVideoProfile>> {
public:
    explicit VideoProfile(const ONVIF::Profile& profile);
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Token(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Fixed(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_SourceConfiguration(IVideoSourceConfiguration** value) override;
    HRESULT STDMETHODCALLTYPE get_EncoderConfiguration(IVideoEncoderConfiguration** value) override;
    static const comkit::DispatchTable<VideoProfile>& Table(comkit::For<IVideoProfile>);

private:
    const std::string m_name, m_token;
    const bool m_fixed;
    comkit::Ptr<VideoSourceConfiguration> m_source;
    comkit::Ptr<VideoEncoderConfiguration> m_encoder;
    zebmm::com::ComHelper<VideoProfile> m_helper{this};
};

// Counted from 1; E_INVALIDARG below, E_FAIL past the end.
class VideoProfiles
    : public comkit::Object<VideoProfiles, comkit::TypeLibDispatch<zebmm::com::OnvifLibrary, IVideoProfiles>> {
public:
    void Add(comkit::Ptr<VideoProfile> profile) { m_profiles.push_back(std::move(profile)); }
    HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVideoProfile** item) override;
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;

private:
    std::vector<comkit::Ptr<VideoProfile>> m_profiles;
};

} // namespace onviftqv
