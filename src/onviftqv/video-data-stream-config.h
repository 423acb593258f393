// The host's description of the video stream it wants from GetStream: a profile, whether unicast is preferred, and the
// transport protocol. A value object that talks to no device; any thread, its mutex guards the three settings.
#pragma once

#include <mutex>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onvif.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class VideoDataStreamConfig
    : public comkit::FreeThreadedObject<
          VideoDataStreamConfig,
          comkit::NamedDispatch<VideoDataStreamConfig, IVideoDataStreamConfig, IDataStreamConfig>,
          ProvideClassInfo<CLSID_VideoDataStreamConfig>> {
public:
    HRESULT STDMETHODCALLTYPE get_Profile(IVideoProfile** value) override;
    // Any object, or none; it is not checked here.
    HRESULT STDMETHODCALLTYPE put_Profile(IDispatch* value) override;
    HRESULT STDMETHODCALLTYPE get_PreferUnicast(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_PreferUnicast(VARIANT_BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG* value) override;
    // 2 is kept, and refused with E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG value) override;

    static const comkit::DispatchTable<VideoDataStreamConfig>& Table(comkit::For<IVideoDataStreamConfig>);

private:
    zebbase::Mutex m_mutex;
    LONG m_protocol = 0;
    VARIANT_BOOL m_preferUnicast = VARIANT_FALSE;
    comkit::Ptr<IDispatch> m_profile;
    zebmm::com::ComHelper<VideoDataStreamConfig> m_helper{this};
};

} // namespace onviftqv
