// PTZ control of one video source: continuous moves, which repeat at half the PTZ time-out until a stop, presets and
// the home position. Every operation starts a request on the device and returns; the outcome is not reported. Any
// thread; the mutex covers the speeds, the repeat timer's identifier and the making of each move, and is never held
// while a timer callback is awaited.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/time/time.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/device-info.h"

namespace ONVIF {
class Device;
}

namespace onviftqv {

class DeviceProxyInternal;

class CameraController
    : public comkit::FreeThreadedObject<
          CameraController, comkit::TypeLibDispatch<zebmm::com::ModuleLibrary, __ICameraController, ICameraController>,
          comkit::NamedDispatch<CameraController, IHomePosition>> {
public:
    CameraController(std::shared_ptr<DeviceProxyInternal> connection, const std::string& sourceToken);
    ~CameraController() override;

    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
    // Speed mode 0: pan and tilt within ±10000, zoom within ±100; mode 1: all within ±100.
    HRESULT STDMETHODCALLTYPE ContinuousMove(LONG pan, LONG tilt, LONG zoom, LONG speedMode) override;
    HRESULT STDMETHODCALLTYPE GotoPreset(ULONG preset) override;
    HRESULT STDMETHODCALLTYPE StorePreset(ULONG preset) override;
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanMove(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_PanMaximum(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_PanMinimum(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_TiltMaximum(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_TiltMinimum(LONG* value) override;
    HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }

    // Neither ends a repeating move.
    HRESULT STDMETHODCALLTYPE GotoHomePosition() override;
    HRESULT STDMETHODCALLTYPE SetHomePosition() override;

    static const comkit::DispatchTable<CameraController>& Table(comkit::For<IHomePosition>);

    // The repeat period for a PTZ time-out: half of it, 60 s when there is none, and at least 100 ms.
    static zebbase::Time RepeatPeriod(zebbase::Time timeout);

private:
    void OnRepeat();
    void StopRepeating(); // under m_mutex; gives the timer back without waiting for its callback
    void SendMove(const std::shared_ptr<ONVIF::Device>& device); // under m_mutex

    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    std::string m_ptzToken;
    zebbase::Time m_timeout;
    zebbase::Mutex m_mutex;
    float m_pan = 0, m_tilt = 0, m_zoom = 0;
    std::int64_t m_timer = -1;
    zebmm::com::ComHelper<CameraController> m_helper{this};
};

} // namespace onviftqv
