// The device description: its defaults, the optional items, and its dispatch by name tables.
#include <gtest/gtest.h>

#include "com-fixture.h"
#include "comkit/bstr.h"
#include "comkit/safe-array.h"
#include "zebmm/com/device-info.h"

namespace {

using comkit::Ptr;
using zebmm::com::CDeviceInfo;
using DeviceInfo = test::ComTest;

// Calls the getter through a member pointer and gives back its text as a copy, since the Bstr
// frees its own string on return. The check on the code isn't fatal, so after a wrong HRESULT the
// caller still compares the text.
std::wstring Read(HRESULT (CDeviceInfo::*getter)(BSTR*), CDeviceInfo& info, HRESULT expected = S_OK)
{
    comkit::Bstr text;
    EXPECT_EQ((info.*getter)(text.Put()), expected);
    return std::wstring(text.View());
}

TEST_F(DeviceInfo, AFreshObjectHasItsDefaultsAndNoOptionalItems)
{
    // The smart pointers are locals of the test body, so their references go before the fixture's
    // TearDown counts the live objects.
    auto info = comkit::Make<CDeviceInfo>();
    EXPECT_EQ(Read(&CDeviceInfo::get_Name, *info), L"");
    EXPECT_EQ(Read(&CDeviceInfo::get_SoftwareVersion, *info, E_NOTIMPL), L"");
    EXPECT_EQ(Read(&CDeviceInfo::get_URL, *info, E_FAIL), L"");
    GUID id{};
    VARIANT_BOOL flag = 1;
    EXPECT_EQ(info->get_DeviceId(&id), E_NOTIMPL);
    EXPECT_EQ(info->get_FlagA(&flag), E_NOTIMPL);
    EXPECT_EQ(info->get_FlagB(&flag), E_NOTIMPL);
    Ptr<ICertificates> certificates;
    ASSERT_EQ(info->get_Certificates(certificates.Put()), S_OK);
    // Starts at a value other than the expected 0, so the check passes only if the call writes the
    // count.
    LONG count = 9;
    EXPECT_EQ(certificates->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The null check comes before the check for an absent item: SoftwareVersion and DeviceId are
    // unset here, yet give E_POINTER and not E_NOTIMPL.
    const HRESULT nulls[] = {info->get_Name(nullptr),         info->get_Type(nullptr),
                             info->get_Audio(nullptr),        info->get_URLs(nullptr),
                             info->get_Certificates(nullptr), info->get_SoftwareVersion(nullptr),
                             info->get_DeviceId(nullptr)};
    for (HRESULT code : nulls)
        EXPECT_EQ(code, E_POINTER);
}

TEST_F(DeviceInfo, GivesWhatItsCreatorFilledIn)
{
    auto info = comkit::Make<CDeviceInfo>();
    auto& fields = info->Edit();
    fields.ipAddress = L"10.0.0.5";
    fields.softwareVersion = L"1.2";
    fields.flagB = true;
    fields.deviceId = GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Order matters: get_URL gives the first URL added, while get_URLs gives both in the order of
    // these calls.
    info->AddURL(zebbase::URL::Parse(std::string("http://10.0.0.5/onvif/device_service")));
    info->AddURL(zebbase::URL::Parse(std::string("http://[fe80::1]/onvif/device_service")));
    EXPECT_EQ(Read(&CDeviceInfo::get_URL, *info), L"http://10.0.0.5/onvif/device_service");
    EXPECT_EQ(Read(&CDeviceInfo::get_SoftwareVersion, *info), L"1.2");
    SAFEARRAY* urls = nullptr;
    ASSERT_EQ(info->get_URLs(&urls), S_OK);
    const auto texts = comkit::SafeArray::Bstrs(urls);
    // The caller owns the array, and destroying it frees its strings too; texts is read
    // afterwards, so it must hold copies.
    SafeArrayDestroy(urls);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], L"http://[fe80::1]/onvif/device_service");
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(info->get_FlagB(&flag), S_OK);
    // VARIANT_TRUE is -1, so a getter that stored a plain C++ true, which is 1, would fail here.
    EXPECT_EQ(flag, VARIANT_TRUE);
    GUID id{};
    EXPECT_EQ(info->get_DeviceId(&id), S_OK);
    EXPECT_EQ(id.Data3, 3);
}

TEST_F(DeviceInfo, EachInterfaceDispatchesByItsOwnNameTable)
{
    auto info = comkit::Make<CDeviceInfo>();
    info->Edit().audio = true;
    // The cast picks one of the object's several interfaces; the IDispatch asked of it next
    // answers with this interface's names.
    Ptr<IDeviceInfo> first(static_cast<IDeviceInfo*>(info.Get()));
    auto dispatch = first.As<IDispatch>();
    const struct {
        const wchar_t* name;
        DISPID id;
    } names[] = {{L"ipaddress", 1}, {L"pValue", 0}, {L"get_Audio", 8}, {L"DESCRIPTION", 7}};
    for (const auto& [name, id] : names) {
        OLECHAR* text = const_cast<OLECHAR*>(name);
        DISPID got = -9;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &got), S_OK) << name;
        EXPECT_EQ(got, id) << name;
    }
    // Certificates is a member of the third interface, so the first one's table doesn't know it.
    OLECHAR* unknown = const_cast<OLECHAR*>(L"Certificates");
    DISPID got = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &got), DISP_E_UNKNOWNNAME);

    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    // DISPID 8 is what get_Audio resolved to above, and audio was set to true, so the result is a
    // VT_BOOL holding VARIANT_TRUE.
    EXPECT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    EXPECT_EQ(dispatch->Invoke(99, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    VARIANT argument;
    VariantInit(&argument);
    // One positional argument and no named ones. DISPID 0 exists but takes no argument when read,
    // so the error is about the count, not the member.
    DISPPARAMS one{&argument, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &one, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    UINT infos = 9;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);
    ITypeInfo* typeInfo = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &typeInfo), DISP_E_BADINDEX);

    // DISPID 1 is Certificates on the third interface and SoftwareVersion on the fourth.
    auto third = first.As<IDeviceInfo3>();
    EXPECT_EQ(third->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    // The variant holds a reference to the certificates object; without this it would still be
    // alive when TearDown counts.
    VariantClear(&result);
    auto fourth = first.As<IDeviceInfo4>();
    EXCEPINFO exception{};
    // The software version was never set, so its getter fails with E_NOTIMPL. Invoke reports that
    // as DISP_E_EXCEPTION and carries the getter's own code in scode.
    EXPECT_EQ(fourth->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_NOTIMPL);
    // The caller owns the strings in an EXCEPINFO. Those left null by the initializer are fine, as
    // SysFreeString ignores null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);

    // The second interface's dispatch needs the module's library, which isn't registered.
    auto second = first.As<IDeviceInfo2>();
    ASSERT_TRUE(second);
    EXPECT_TRUE(first.As<__IDeviceInfo2>());
    EXPECT_EQ(second->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);
    EXPECT_FALSE(first.As<IMarshal>());
    auto errors = first.As<ISupportErrorInfo>();
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDeviceInfo), S_OK);
    // S_FALSE is a success code, so SUCCEEDED couldn't tell the two answers apart; the exact
    // values are compared.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDeviceInfo4), S_FALSE);
}

} // namespace
