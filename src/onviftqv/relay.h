// One relay output of a connected device: its name, and switching it. Any thread; the fields never change.
#pragma once

#include <memory>
#include <string>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "rvk.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class DeviceProxyInternal;

class Relay : public comkit::FreeThreadedObject<Relay, comkit::NamedDispatch<Relay, IRelay>> {
public:
    Relay(std::shared_ptr<DeviceProxyInternal> connection, std::string token);

    // Always false: the relay's state is not read back from the device.
    HRESULT STDMETHODCALLTYPE GetState(VARIANT_BOOL* result) override;
    // Starts the switch and returns; its outcome is not reported.
    HRESULT STDMETHODCALLTYPE SetState(VARIANT_BOOL state) override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* result) override;
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* result) override;

    static const comkit::DispatchTable<Relay>& Table(comkit::For<IRelay>);

private:
    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    const std::string m_token;
    zebmm::com::ComHelper<Relay> m_helper{this};
};

} // namespace onviftqv
