// The host's handle on the process's core: Startup, Shutdown and the report, forwarded to onviftqv::Core. Any thread;
// it keeps no state of its own.
#pragma once

#include "comkit/object.h"
#include "ombvopen.h"
#include "onviftqv.h"
#include "onviftqv/class-info.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class COpenCore : public comkit::FreeThreadedObject<COpenCore, IOpenTQVCore, ProvideClassInfo<CLSID_COpenCore>> {
public:
    // E_POINTER for a null host core; otherwise S_OK, also when the proxy runs already.
    HRESULT STDMETHODCALLTYPE Startup(IOpenCore* core) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    HRESULT STDMETHODCALLTYPE GetReport(BSTR* report) override;

private:
    zebmm::com::ComHelper<COpenCore> m_helper{this};
};

} // namespace onviftqv
