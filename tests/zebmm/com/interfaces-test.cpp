// The type libraries that widl builds, read back by oleaut32, against a table of identifiers, slots and dispatch ids
// that is written here by hand from the interfaces' descriptions.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <vector>

#include "comkit/ptr.h"
#include "comkit/registration.h"
#include "ombvopen.h"
#include "onviftqv.h"
#include "rvk.h"
#include "stream-items.h"

namespace {

constexpr int kSlot = 8;                  // bytes per vtable slot
constexpr int kAfterDispatch = 7 * kSlot; // IUnknown's three and IDispatch's four
constexpr int kAfterUnknown = 3 * kSlot;

struct Member {
    const wchar_t* name;
    DISPID id;
    int slot; // offset in the vtable, in bytes
};

struct Interface {
    const char* library;
    const wchar_t* iid;
    std::vector<Member> members;
};

std::vector<Member> CollectionMembers()
{
    return {{L"Item", 0, kAfterDispatch},
            {L"_NewEnum", -4, kAfterDispatch + kSlot},
            {L"Count", 1, kAfterDispatch + 2 * kSlot}};
}

const Interface kInterfaces[] = {
    {"rvk", L"{D03C333F-70D1-4501-BAC1-ED4DD1F751F9}", CollectionMembers()},
    {"rvk", L"{658E2945-F0A9-4957-B015-B2D80B83D1A5}", CollectionMembers()},
    {"rvk", L"{BDE924B7-031E-42EE-B5FA-BF8A7DBB730C}", CollectionMembers()},
    {"rvk", L"{2E447396-85F5-4902-A31B-D66D4D381732}", CollectionMembers()},
    {"rvk", L"{B59E8E07-9B8C-453D-AD2B-D7DA0A7C36C3}", CollectionMembers()},
    {"rvk", L"{DDBCA71F-5995-4FFA-966A-0B5A978F7FAE}", CollectionMembers()},
    {"rvk", L"{AAC714C6-2E20-415D-9D57-D906280E336F}", CollectionMembers()},
    {"rvk",
     L"{AE08C648-F592-4434-906A-2A4A7BE071CD}",
     {{L"Name", 0, kAfterDispatch},
      {L"IPAddress", 1, kAfterDispatch + kSlot},
      {L"MacAddress", 2, kAfterDispatch + 2 * kSlot},
      {L"URL", 3, kAfterDispatch + 3 * kSlot},
      {L"ProgID", 4, kAfterDispatch + 4 * kSlot},
      {L"Type", 5, kAfterDispatch + 5 * kSlot},
      {L"SubType", 6, kAfterDispatch + 6 * kSlot},
      {L"Description", 7, kAfterDispatch + 7 * kSlot},
      {L"Audio", 8, kAfterDispatch + 8 * kSlot}}},
    {"rvk",
     L"{16A2AFAE-F302-4719-A5B7-5F69F904A196}",
     {{L"DeviceId", 1, kAfterDispatch}, {L"URLs", 4, kAfterDispatch + 3 * kSlot}}},
    {"rvk", L"{990BCFF0-E498-4867-A026-5356843089A0}", {{L"Certificates", 1, kAfterDispatch}}},
    {"rvk", L"{7DD171C0-DA38-4468-BF66-1BF7C2616883}", {{L"SoftwareVersion", 1, kAfterDispatch}}},
    {"ombvopen", L"{7B4C2E10-5A61-4F0B-9D3A-1E2F3C4D5E05}", {{L"Log", 2, kAfterDispatch + kSlot}}},
    {"onviftqv", L"{2C636C52-79ED-4DAD-9284-9F9D9E5DF93A}", {}},
};

comkit::Ptr<ITypeLib> LoadTypeLibrary(const char* name)
{
    std::wstring path = comkit::ThisModulePath();
    path.resize(path.find_last_of(L"\\/") + 1);
    for (const char* c = name; *c; ++c)
        path += static_cast<wchar_t>(*c);
    path += L".tlb";
    comkit::Ptr<ITypeLib> library;
    EXPECT_HRESULT_SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put())) << name;
    return library;
}

GUID Parsed(const wchar_t* text)
{
    GUID id{};
    EXPECT_HRESULT_SUCCEEDED(IIDFromString(text, &id)) << text;
    return id;
}

TEST(HostInterfaces, EachTypeLibraryLoadsWithItsIdentifier)
{
    const struct {
        const char* name;
        const wchar_t* id;
    } libraries[] = {
        {"rvk", L"{157E83C8-70E4-4797-847C-5ADCA62A8797}"},
        {"ombvopen", L"{65E15127-3C35-4527-A6BC-78781B9B03FA}"},
        {"onviftqv", L"{92FF42D9-0BF7-3556-AC2F-0FB36037CE5F}"},
    };
    for (const auto& [name, id] : libraries) {
        auto library = LoadTypeLibrary(name);
        ASSERT_TRUE(library) << name;
        TLIBATTR* attributes = nullptr;
        ASSERT_HRESULT_SUCCEEDED(library->GetLibAttr(&attributes));
        EXPECT_TRUE(IsEqualGUID(attributes->guid, Parsed(id))) << name;
        EXPECT_EQ(attributes->wMajorVerNum, 1);
        EXPECT_EQ(attributes->wMinorVerNum, 0);
        library->ReleaseTLibAttr(attributes);
    }
}

TEST(HostInterfaces, SlotsAndDispatchIdsAgreeWithTheTable)
{
    for (const auto& entry : kInterfaces) {
        auto library = LoadTypeLibrary(entry.library);
        ASSERT_TRUE(library);
        comkit::Ptr<ITypeInfo> info;
        ASSERT_HRESULT_SUCCEEDED(library->GetTypeInfoOfGuid(Parsed(entry.iid), info.Put())) << entry.iid;
        // Dual interfaces are listed as dispatch interfaces; their vtable half carries the slots.
        HREFTYPE vtable = 0;
        comkit::Ptr<ITypeInfo> functions = info;
        if (SUCCEEDED(info->GetRefTypeOfImplType(-1, &vtable))) {
            ASSERT_HRESULT_SUCCEEDED(info->GetRefTypeInfo(vtable, functions.Put()));
        }
        for (const auto& member : entry.members) {
            OLECHAR* name = const_cast<OLECHAR*>(member.name);
            MEMBERID id = 0;
            ASSERT_HRESULT_SUCCEEDED(functions->GetIDsOfNames(&name, 1, &id)) << member.name;
            EXPECT_EQ(id, member.id) << member.name;
            TYPEATTR* attributes = nullptr;
            ASSERT_HRESULT_SUCCEEDED(functions->GetTypeAttr(&attributes));
            bool found = false;
            for (UINT n = 0; n < attributes->cFuncs; ++n) {
                FUNCDESC* function = nullptr;
                ASSERT_HRESULT_SUCCEEDED(functions->GetFuncDesc(n, &function));
                if (function->memid == member.id && function->invkind != INVOKE_PROPERTYPUT) {
                    EXPECT_EQ(function->oVft, member.slot) << member.name;
                    found = true;
                }
                functions->ReleaseFuncDesc(function);
            }
            functions->ReleaseTypeAttr(attributes);
            EXPECT_TRUE(found) << member.name;
        }
    }
}

TEST(HostInterfaces, TheHeadersCarryTheSameIdentifiers)
{
    const struct {
        GUID id;
        const wchar_t* text;
    } ids[] = {
        {__uuidof(IOpenCollection), L"{61E4B74D-9845-4856-B9E5-3777258A0157}"},
        {__uuidof(IOpenMetaFrameEncoder), L"{4516D27D-0BB3-4E0B-9A3C-3009C1F1510E}"},
        {__uuidof(IOpenStreamItems), L"{C238EFC7-E0C0-4113-A988-4F28A0FF684B}"},
        {__uuidof(IStreamItem), L"{9DBA7062-FFD8-4B90-A383-C5EC453C9076}"},
        {__uuidof(IStreamItem2), L"{206B697F-1F0F-4910-9D0A-6133C700403E}"},
        {__uuidof(IStreamItem3), L"{5ACD45C7-30C2-435C-84AB-07D9475CBCFA}"},
        {__uuidof(IStreamItem4), L"{4058C38B-272B-43FB-BFEF-428C9A96C453}"},
        {__uuidof(IDeviceInfo), L"{AE08C648-F592-4434-906A-2A4A7BE071CD}"},
        {__uuidof(__IDeviceInfo2), L"{2C636C52-79ED-4DAD-9284-9F9D9E5DF93A}"},
        {__uuidof(ICertificate), L"{A4EECA1A-FE29-49BD-A48B-827E9ED4CB31}"},
        {__uuidof(IAlarmInput), L"{23BF1E0D-B071-492D-88C7-86BD45B7C846}"},
        {IID_IRelays, L"{2E447396-85F5-4902-A31B-D66D4D381732}"},
        {CLSID_COpenCore, L"{CE1E1823-2A65-43D0-A975-7FF79B152F11}"},
        {CLSID_DeviceProxy, L"{32F624DD-AFC9-40D6-8566-C9D505C988C7}"},
    };
    for (const auto& [id, text] : ids)
        EXPECT_TRUE(IsEqualGUID(id, Parsed(text))) << text;
}

} // namespace
