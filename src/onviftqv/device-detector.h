// The host's device detector: while started it runs one WS-Discovery client and turns each device found or gone into
// an event on the thread that created it. Any host thread may call it. The mutex guards the hop limit, the running
// discovery and the count of found devices by URL; it is never held while discovery is cancelled or waited for, nor
// while an event is posted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "comkit/connection-point.h"
#include "comkit/object.h"
#include "ombvopen.h"
#include "onvif/discovery/device-properties.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"

namespace ONVIF {
class DeviceDiscoveryRequestImpl;
}

namespace onviftqv {

class DeviceDetector
    : public comkit::FreeThreadedObject<DeviceDetector, IOpenDeviceDetect,
                                        ProvideClassInfo2<CLSID_DeviceDetector, IID_IOpenDeviceDetectEvents>,
                                        comkit::ConnectionPointContainer<DeviceDetector>> {
public:
    DeviceDetector() = default;
    ~DeviceDetector() override;

    // IOpenDeviceDetect. Start stops a running discovery first, so that the new scope applies and every device is
    // reported anew; it gives E_UNEXPECTED while the proxy is stopped. Stop blocks until discovery has ended.
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reserved3() override { return S_OK; }
    // 1 widens the search to 32 hops, 2 keeps it on the local link; the next Start uses it.
    HRESULT STDMETHODCALLTYPE SetSearchScope(LONG scope) override;

    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }

private:
    struct Run;

    // On a pool thread, from the discovery's callback.
    void OnDeviceUpdates(ONVIF::DeviceDiscoveryRequestImpl& request);
    void OnItem(const ONVIF::DeviceItem& item);
    void PostFound(const ONVIF::DeviceProperties& record, const zebbase::URL& chosen);
    void PostLost(const std::wstring& url);
    std::shared_ptr<Run> TakeRun();

    zebbase::Mutex m_mutex;
    std::uint8_t m_hopLimit = 1;
    std::shared_ptr<Run> m_run;
    std::map<std::wstring, std::size_t> m_foundByUrl;

    comkit::ConnectionPoint<IOpenDeviceDetectEvents> m_events{*this, IID_IOpenDeviceDetectEvents};
    zebmm::com::ComHelper<DeviceDetector> m_helper{this};
};

} // namespace onviftqv
