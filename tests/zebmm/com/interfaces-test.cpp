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
#include "onvif.h"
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
    int slot; // offset in the vtable, in bytes; kEvent for a member of a dispatch interface
};

constexpr int kEvent = -1;
constexpr int At(int position) // the position among the interface's own methods
{
    return kAfterDispatch + position * kSlot;
}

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
    {"ombvopen", L"{AE4FDBA6-2DDA-4936-979B-15DEB268D9BC}", {{L"Log", 2, At(1)}}},
    {"rvk",
     L"{6334CB61-79B5-4F92-A98F-30C017804F2D}",
     {{L"GetInterface", 1, At(0)}, {L"ConnectionState", 4, At(3)}, {L"AcknowledgeAlarm", 15, At(14)}}},
    {"rvk", L"{53AEB469-A05F-4C24-A3CA-83FFDFBEF547}", {{L"Multicast", 1, At(0)}, {L"MediaType", 15, At(19)}}},
    {"rvk", L"{82AF60A1-D57A-4A0B-AE0B-CF67084B6B02}", {{L"ConnectionState", 1, At(0)}}},
    {"rvk", L"{105497EC-9C88-4E0C-A7B5-46E3D8027CC1}", {{L"GetStream", 13, At(14)}}},
    {"rvk", L"{A4CC886D-F6E3-431E-AD07-0EC39361BFA4}", {{L"Name", 2, At(1)}}},
    {"rvk", L"{93F233FE-44D1-4CA6-B0C3-B97D58712E72}", {{L"GetState", 1, At(0)}, {L"Enabled", 4, At(3)}}},
    {"rvk", L"{C8E21C13-4ACB-4B45-A049-A7C748FF4478}", {{L"ContinuousMove", 3, At(2)}, {L"StorePreset", 5, At(4)}}},
    {"rvk", L"{7B8A3B8E-687A-416E-9FEB-91D01031650E}", {{L"OnConnectionState", 1, kEvent}}},
    {"rvk", L"{FBCF9BFF-5079-4942-9B51-512EB22396AE}", {{L"OnRawEvent", 1, kEvent}}},
    {"rvk", L"{AF7FF50A-2E3D-45F9-95E0-87ADF7A7E267}", {{L"OnDisconnected", 1, kEvent}, {L"OnVolume", 2, kEvent}}},
    {"onvif", L"{EF14B2DB-F597-4832-B25F-F1CA98F6DE2D}", {{L"RawEventConfig", 1, At(0)}}},
    {"onvif", L"{920801D2-1D6A-4388-903B-A8EE4B629D8D}", {{L"Properties", 3, At(2)}}},
    {"onvif", L"{2ABFBC20-FD12-4CAD-A77F-C2AD4FEFCB30}", {{L"Dialect", 2, At(2)}}},
    {"onvif", L"{FB6BF413-BAEB-4E39-B3FC-8B9EE199A939}", {{L"SetHomePosition", 2, At(1)}}},
    {"onvif", L"{BBC635BE-29DA-40D2-A52A-A0916683EC4D}", {{L"VideoProfiles", 1, At(0)}}},
    {"onvif", L"{AF841A01-C50A-4C94-9104-0760E2E6C825}", {{L"Protocol", 3, At(4)}}},
    {"onvif", L"{E3D68772-B90F-4B81-ACA0-7D6151680BE9}", {{L"EncoderConfiguration", 5, At(4)}}},
    {"onvif", L"{7CC0169D-6566-45FB-AEE4-FC701A9D5CB4}", {{L"AutoStart", 4, At(3)}}},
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
        {"onvif", L"{4A41FA37-5AAC-4017-9BD8-538D6684058D}"},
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
                    if (member.slot != kEvent) {
                        EXPECT_EQ(function->oVft, member.slot) << member.name;
                    }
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
        {CLSID_OpenLogger, L"{EDF88EF2-4478-4B99-B994-4960974EF6F9}"},
        {__uuidof(IOpenTQVCore), L"{98B7CFFF-0551-4B43-AE06-DA3FA2A4F6B5}"},
        {__uuidof(IOpenLiveStreamEvents2), L"{1BE86A90-4C2C-4AF8-A1BD-905563909B44}"},
        {__uuidof(IOpenLoggerProvider), L"{20473351-33E8-4CBE-9E12-13A7FD1A5DDE}"},
        {__uuidof(__ICameraController), L"{02CFD1EA-D91C-4380-B149-21A247B100F2}"},
        {DIID_IRelayEvents, L"{D7544F1E-24A4-43BD-A337-FF634B3AE96C}"},
        {CLSID_DataStream, L"{8DF70D3B-E86B-4FD8-94EF-99EDB6EF0259}"},
    };
    for (const auto& [id, text] : ids)
        EXPECT_TRUE(IsEqualGUID(id, Parsed(text))) << text;
}

} // namespace
