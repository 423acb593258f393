// One relay output of a connected device: its name, and switching it. Its event point keeps the host's sinks, though
// no event of it is ever fired. Any thread; the fields never change.
#pragma once

#include <memory>
#include <string>

#include "comkit/connection-point.h"
#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "rvk.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class DeviceProxyInternal;

class Relay : public comkit::FreeThreadedObject<Relay, comkit::NamedDispatch<Relay, IRelay>,
                                                ProvideClassInfo2<CLSID_Relay, DIID_IRelayEvents>,
                                                comkit::ConnectionPointContainer<Relay>> {
public:
    Relay(std::shared_ptr<DeviceProxyInternal> connection, std::string token);
    ~Relay() override;

    // Always false: the relay's state is not read back from the device.
    HRESULT STDMETHODCALLTYPE GetState(VARIANT_BOOL* result) override;
    // Starts the switch and returns; its outcome is not reported.
    HRESULT STDMETHODCALLTYPE SetState(VARIANT_BOOL state) override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* result) override;
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* result) override;

    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }
    static const comkit::DispatchTable<Relay>& Table(comkit::For<IRelay>);

private:
    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    const std::string m_token;
    comkit::ConnectionPoint<IDispatch> m_events{*this, DIID_IRelayEvents};
    zebmm::com::ComHelper<Relay> m_helper{this};
};

} // namespace onviftqv
