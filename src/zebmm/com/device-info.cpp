#include "zebmm/com/device-info.h"

#include "comkit/bstr.h"
#include "comkit/safe-array.h"

namespace zebmm::com {
namespace {

HRESULT Text(BSTR* out, const std::wstring& text) noexcept
{
    return comkit::Return(out, [&] { return comkit::Bstr(text); });
}

HRESULT Flag(VARIANT_BOOL* out, const std::optional<bool>& flag) noexcept
{
    if (!out)
        return E_POINTER;
    *out = VARIANT_FALSE;
    if (!flag)
        return E_NOTIMPL;
    *out = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

} // namespace

void CDeviceInfo::FinalConstruct()
{
    m_certificates = comkit::Make<CCertificates>();
}

void CDeviceInfo::AddURL(const zebbase::URL& url)
{
    m_fields.urls.push_back(url.GetText());
}

HRESULT CDeviceInfo::get_Name(BSTR* value)
{
    return Text(value, m_fields.name);
}

HRESULT CDeviceInfo::get_IPAddress(BSTR* value)
{
    return Text(value, m_fields.ipAddress);
}

HRESULT CDeviceInfo::get_MacAddress(BSTR* value)
{
    return Text(value, m_fields.macAddress);
}

HRESULT CDeviceInfo::get_URL(BSTR* value)
{
    if (value && m_fields.urls.empty()) {
        *value = nullptr;
        return E_FAIL;
    }
    return comkit::Return(value, [&] { return comkit::Bstr(m_fields.urls.front()); });
}

HRESULT CDeviceInfo::get_ProgID(BSTR* value)
{
    return Text(value, m_fields.progId);
}

HRESULT CDeviceInfo::get_Type(LONG* value)
{
    return comkit::Return(value, [&] { return m_fields.type; });
}

HRESULT CDeviceInfo::get_SubType(LONG* value)
{
    return comkit::Return(value, [&] { return m_fields.subType; });
}

HRESULT CDeviceInfo::get_Description(BSTR* value)
{
    return Text(value, m_fields.description);
}

HRESULT CDeviceInfo::get_Audio(VARIANT_BOOL* value)
{
    return Flag(value, m_fields.audio);
}

HRESULT CDeviceInfo::get_DeviceId(GUID* value)
{
    if (!value)
        return E_POINTER;
    *value = GUID{};
    if (!m_fields.deviceId)
        return E_NOTIMPL;
    *value = *m_fields.deviceId;
    return S_OK;
}

HRESULT CDeviceInfo::get_FlagA(VARIANT_BOOL* value)
{
    return Flag(value, m_fields.flagA);
}

HRESULT CDeviceInfo::get_FlagB(VARIANT_BOOL* value)
{
    return Flag(value, m_fields.flagB);
}

HRESULT CDeviceInfo::get_URLs(SAFEARRAY** value)
{
    return comkit::Return(value, [&] { return comkit::SafeArray::OfBstrs(m_fields.urls); });
}

HRESULT CDeviceInfo::get_Certificates(ICertificates** value)
{
    return comkit::Return(value, [&] { return comkit::Ptr<ICertificates>(m_certificates.Get()); });
}

HRESULT CDeviceInfo::get_SoftwareVersion(BSTR* value)
{
    if (value && !m_fields.softwareVersion) {
        *value = nullptr;
        return E_NOTIMPL;
    }
    return Text(value, m_fields.softwareVersion.value_or(L""));
}

const comkit::DispatchTable<CDeviceInfo>& CDeviceInfo::Table(comkit::For<IDeviceInfo>)
{
    using D = CDeviceInfo;
    static constexpr comkit::DispatchName names[] = {
        {L"Name", 0},
        {L"pValue", 0},
        {L"get_Name", 0},
        {L"IPAddress", 1},
        {L"get_IPAddress", 1},
        {L"MacAddress", 2},
        {L"get_MacAddress", 2},
        {L"URL", 3},
        {L"get_URL", 3},
        {L"ProgID", 4},
        {L"get_ProgID", 4},
        {L"Type", 5},
        {L"get_Type", 5},
        {L"SubType", 6},
        {L"get_SubType", 6},
        {L"Description", 7},
        {L"get_Description", 7},
        {L"Audio", 8},
        {L"get_Audio", 8},
    };
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 0, &D::get_Name>(),       comkit::Member<D, 1, &D::get_IPAddress>(),
        comkit::Member<D, 2, &D::get_MacAddress>(), comkit::Member<D, 3, &D::get_URL>(),
        comkit::Member<D, 4, &D::get_ProgID>(),     comkit::Member<D, 5, &D::get_Type>(),
        comkit::Member<D, 6, &D::get_SubType>(),    comkit::Member<D, 7, &D::get_Description>(),
        comkit::Member<D, 8, &D::get_Audio>(),
    };
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

const comkit::DispatchTable<CDeviceInfo>& CDeviceInfo::Table(comkit::For<IDeviceInfo3>)
{
    using D = CDeviceInfo;
    static constexpr comkit::DispatchName names[] = {{L"Certificates", 1}, {L"get_Certificates", 1}, {L"ppValue", 0}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_Certificates>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

const comkit::DispatchTable<CDeviceInfo>& CDeviceInfo::Table(comkit::For<IDeviceInfo4>)
{
    using D = CDeviceInfo;
    static constexpr comkit::DispatchName names[] = {
        {L"SoftwareVersion", 1}, {L"get_SoftwareVersion", 1}, {L"pValue", 0}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_SoftwareVersion>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace zebmm::com
