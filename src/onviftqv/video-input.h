// One video source of a connected device: its name, its camera controller when a profile of it has PTZ, and the tree
// of its media profiles. Its event point keeps the host's sinks, though no event of it is ever fired. Any thread; the
// mutex guards the profile tree and the default stream, which are made on the first request.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comkit/connection-point.h"
#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onvif.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "rvk.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class CameraController;
struct StreamSettings;
class DeviceProxyInternal;
class VideoProfiles;

class VideoInput
    : public comkit::FreeThreadedObject<
          VideoInput, comkit::NamedDispatch<VideoInput, IVideoInput3, IVideoInput2, IVideoInput>,
          comkit::NamedDispatch<VideoInput, IVideoInputWithProfiles>,
          ProvideClassInfo2<CLSID_VideoInput, DIID_IVideoInputEvents>, comkit::ConnectionPointContainer<VideoInput>> {
public:
    VideoInput(std::shared_ptr<DeviceProxyInternal> connection, std::string sourceToken);
    ~VideoInput() override;

    HRESULT STDMETHODCALLTYPE get_Stream(IDataStream** result) override;
    // The names of the source's configurations, joined by '/'; E_UNEXPECTED once disconnected.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* result) override;
    HRESULT STDMETHODCALLTYPE get_Brightness(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Brightness(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Contrast(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Contrast(LONG) override { return E_NOTIMPL; }
    // E_NOTIMPL when no profile of the source has PTZ.
    HRESULT STDMETHODCALLTYPE get_CameraController(ICameraController** result) override;
    HRESULT STDMETHODCALLTYPE GetSignalState(VARIANT_BOOL* state) override;
    HRESULT STDMETHODCALLTYPE GetMotionState(VARIANT_BOOL* state) override;
    HRESULT STDMETHODCALLTYPE GetAlarmState(VARIANT_BOOL* state) override;
    HRESULT STDMETHODCALLTYPE CreateStream(IDataStream** result) override;
    HRESULT STDMETHODCALLTYPE GetRecordingState(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVideoInputState(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMotionDetectorsState(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStream(IDispatch* config, IDataStream** result) override;

    HRESULT STDMETHODCALLTYPE get_VideoProfiles(IVideoProfiles** result) override;

    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }
    static const comkit::DispatchTable<VideoInput>& Table(comkit::For<IVideoInput3>);
    static const comkit::DispatchTable<VideoInput>& Table(comkit::For<IVideoInputWithProfiles>);

private:
    comkit::Ptr<IDataStream> MakeStream(StreamSettings settings);

    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    const std::string m_sourceToken;
    comkit::Ptr<CameraController> m_controller;
    zebbase::Mutex m_mutex;
    comkit::Ptr<VideoProfiles> m_profiles;
    comkit::Ptr<IDataStream> m_stream; // the default stream, made on the first request
    comkit::ConnectionPoint<IDispatch> m_events{*this, DIID_IVideoInputEvents};
    zebmm::com::ComHelper<VideoInput> m_helper{this};
};

} // namespace onviftqv
