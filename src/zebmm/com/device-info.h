// The description of one device that the host reads: name, addresses, URLs, kind, description and the optional items
// of the later interfaces. The creator fills it through Fields before handing it out; afterwards it is only read, from
// any thread, so it has no lock.
#pragma once

#include "zebbase/net/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comkit/dispatch.h"
#include "comkit/error-info.h"
#include "comkit/object.h"
#include "onviftqv.h"
#include "rvk.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/open-collection.h"
#include "zebmm/com/type-libraries.h"

namespace zebmm::com {

class CDeviceInfo
    : public comkit::Object<CDeviceInfo, comkit::NamedDispatch<CDeviceInfo, IDeviceInfo>,
                            comkit::TypeLibDispatch<ModuleLibrary, __IDeviceInfo2, IDeviceInfo2>,
                            comkit::NamedDispatch<CDeviceInfo, IDeviceInfo3>,
                            comkit::NamedDispatch<CDeviceInfo, IDeviceInfo4>, comkit::SupportsErrorInfo<IDeviceInfo>> {
public:
    struct Fields {
        std::wstring name, ipAddress, macAddress, progId, description;
        LONG type = 0;
        LONG subType = 0;
        bool audio = false;
        std::optional<GUID> deviceId;
        std::optional<bool> flagA, flagB;
        std::vector<std::wstring> urls;
        std::optional<std::wstring> softwareVersion;
    };

    void FinalConstruct();

    // For the creator only, before the object is shared.
    Fields& Edit() noexcept { return m_fields; }
    // Appends a URL's whole text.
    void AddURL(const zebbase::URL& url);

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_IPAddress(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_MacAddress(BSTR* value) override;
    // E_FAIL while the list has no URL.
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_ProgID(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Type(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_SubType(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Audio(VARIANT_BOOL* value) override;

    // E_NOTIMPL for an item that isn't set.
    HRESULT STDMETHODCALLTYPE get_DeviceId(GUID* value) override;
    HRESULT STDMETHODCALLTYPE get_FlagA(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_FlagB(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_URLs(SAFEARRAY** value) override;

    HRESULT STDMETHODCALLTYPE get_Certificates(ICertificates** value) override;
    HRESULT STDMETHODCALLTYPE get_SoftwareVersion(BSTR* value) override;

    static const comkit::DispatchTable<CDeviceInfo>& Table(comkit::For<IDeviceInfo>);
    static const comkit::DispatchTable<CDeviceInfo>& Table(comkit::For<IDeviceInfo3>);
    static const comkit::DispatchTable<CDeviceInfo>& Table(comkit::For<IDeviceInfo4>);

private:
    Fields m_fields;
    comkit::Ptr<CCertificates> m_certificates;
    ComHelper<CDeviceInfo> m_helper{this};
};

} // namespace zebmm::com
