// Every identifier that the host meets, written out here as the proxy's description gives it: the rows that regsvr32
// writes for the creatable classes, read back from the registry, the type libraries, and what the DLL's objects
// answer for their interfaces, their class information, their events and their live streams' kinds.
#include "comkit/registration.h"
#include "dll-fixture.h"
#include "onvif/session/camera.h"
#include "support/process.h"

namespace onviftqv::test {
namespace {

using ONVIF::test::Camera;

GUID Id(const std::wstring& text)
{
    GUID id{};
    EXPECT_EQ(IIDFromString(text.c_str(), &id), S_OK) << "a GUID's text";
    return id;
}

struct ClassRow {
    const wchar_t* clsid; // as the registry value holds it
    const wchar_t* progId;
    const wchar_t* independent;
    const wchar_t* name;
    const wchar_t* typeLib;
};

// In the order of registration.
const ClassRow kClasses[] = {
    {L"{CE1E1823-2A65-43d0-A975-7FF79B152F11}", L"RVK.ONVIF.Core.1", L"RVK.ONVIF.Core", L"COpenCore Object",
     L"{65E15127-3C35-4527-A6BC-78781B9B03FA}"},
    {L"{2E8302C1-89AB-493b-A36D-7A9866794A53}", L"RVK.ONVIF.DeviceDetector.1", L"RVK.ONVIF.DeviceDetector",
     L"DeviceDetector Object", L"{157E83C8-70E4-4797-847C-5ADCA62A8797}"},
    {L"{B8A16B22-9331-4481-A08F-F16879F4343B}", L"VideoDataStreamConfig.VideoDataStre.1.0",
     L"VideoDataStreamConfig.VideoDataStre", L"VideoDataStreamConfig Object",
     L"{92FF42D9-0BF7-3556-AC2F-0FB36037CE5F}"},
    {L"{32F624DD-AFC9-40d6-8566-C9D505C988C7}", L"RVK.ONVIF.DeviceProxy.1", L"RVK.ONVIF.DeviceProxy",
     L"DeviceProxy Object", L"{65E15127-3C35-4527-A6BC-78781B9B03FA}"},
};

// The root of the classes' rows: HKEY_CLASSES_ROOT, or a private key that stands for it.
HKEY g_classes = HKEY_CLASSES_ROOT;

// A REG_SZ value below the root, or nothing.
std::optional<std::wstring> Text(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(g_classes, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(g_classes, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::vector<std::wstring> Subkeys(const std::wstring& key)
{
    std::vector<std::wstring> names;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(g_classes, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(handle);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring Folder()
{
    std::wstring path = comkit::ThisModulePath();
    path.resize(path.find_last_of(L"\\/") + 1);
    return path;
}

DWORD RunToItsEnd(std::wstring command)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError() | 0x80000000u;
    WaitForSingleObject(process.hThread, INFINITE);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

void ExpectRows(const std::wstring& server)
{
    for (const auto& row : kClasses) {
        const std::wstring clsid = row.clsid, key = L"CLSID\\" + clsid;
        EXPECT_EQ(Text(row.progId), row.name) << row.progId;
        EXPECT_EQ(Text(std::wstring(row.progId) + L"\\CLSID"), clsid) << row.progId;
        EXPECT_EQ(Text(row.independent), row.name) << row.progId;
        EXPECT_EQ(Text(std::wstring(row.independent) + L"\\CLSID"), clsid) << row.progId;
        EXPECT_EQ(Text(std::wstring(row.independent) + L"\\CurVer"), row.progId) << row.progId;
        EXPECT_EQ(Text(key), row.name) << row.progId;
        EXPECT_EQ(Text(key + L"\\ProgID"), row.progId) << row.progId;
        EXPECT_EQ(Text(key + L"\\VersionIndependentProgID"), row.independent) << row.progId;
        EXPECT_EQ(Text(key + L"\\InprocServer32"), server) << row.progId;
        EXPECT_EQ(Text(key + L"\\InprocServer32", L"ThreadingModel"), L"both") << row.progId;
        EXPECT_EQ(Text(key, L"AppID"), L"") << row.progId;
        EXPECT_EQ(Text(key + L"\\TypeLib"), row.typeLib) << row.progId;
        // No component categories, and one set of keys however often the class was registered.
        EXPECT_EQ(Subkeys(key), (std::vector<std::wstring>{L"InprocServer32", L"ProgID", L"Programmable", L"TypeLib",
                                                           L"VersionIndependentProgID"}))
            << row.progId;
    }
}

class Identifiers : public Dll {};

TEST_F(Identifiers, RegsvrWritesTheRowsOfEachCreatableClass)
{
    wchar_t loaded[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(m_module, loaded, MAX_PATH), 0u);
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(RunToItsEnd(L"regsvr32.exe /s \"" + std::wstring(loaded) + L"\""), 0u) << "round " << round;
    ExpectRows(loaded);
}

// Replaces the function that a module imports from a DLL by another, in the module's import table; gives the one
// that it replaced.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name;
         ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(named->Name), function) != 0)
                continue;
            DWORD previous = 0;
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &previous);
            void* replaced = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(void*), previous, &previous);
            return replaced;
        }
    }
    return nullptr;
}

// The DLL's registry calls on HKEY_CLASSES_ROOT go to a private key, and the key named to fail can't be made; its
// type libraries are loaded from their files. Other programs of the Wine prefix see none of it.
struct PrivateRows {
    static inline std::wstring failing;
    static inline void* createKey = nullptr;
    static inline void* deleteTree = nullptr;
    static inline void* loadRegTypeLib = nullptr;

    static LSTATUS WINAPI CreateKey(HKEY key, LPCWSTR name, DWORD reserved, LPWSTR kind, DWORD options, REGSAM access,
                                    LPSECURITY_ATTRIBUTES security, PHKEY made, LPDWORD disposition)
    {
        if (key == HKEY_CLASSES_ROOT) {
            key = g_classes;
            if (name && failing == name)
                return ERROR_ACCESS_DENIED;
        }
        return reinterpret_cast<decltype(&RegCreateKeyExW)>(createKey)(key, name, reserved, kind, options, access,
                                                                       security, made, disposition);
    }
    static LSTATUS WINAPI DeleteTree(HKEY key, LPCWSTR name)
    {
        return reinterpret_cast<decltype(&RegDeleteTreeW)>(deleteTree)(key == HKEY_CLASSES_ROOT ? g_classes : key,
                                                                       name);
    }
    static HRESULT WINAPI LoadLibraryOf(REFGUID libid, WORD major, WORD minor, LCID locale, ITypeLib** library)
    {
        if (IsEqualGUID(libid, Id(L"{92FF42D9-0BF7-3556-AC2F-0FB36037CE5F}")))
            return LoadTypeLibEx((Folder() + L"onviftqv.tlb").c_str(), REGKIND_NONE, library);
        return reinterpret_cast<decltype(&LoadRegTypeLib)>(loadRegTypeLib)(libid, major, minor, locale, library);
    }
};

class PrivateClasses : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &g_classes,
                                  nullptr),
                  ERROR_SUCCESS);
        PrivateRows::failing.clear();
        PrivateRows::createKey =
            PatchImport(m_module, "ADVAPI32.dll", "RegCreateKeyExW", reinterpret_cast<void*>(&PrivateRows::CreateKey));
        PrivateRows::deleteTree =
            PatchImport(m_module, "ADVAPI32.dll", "RegDeleteTreeW", reinterpret_cast<void*>(&PrivateRows::DeleteTree));
        PrivateRows::loadRegTypeLib = PatchImport(m_module, "OLEAUT32.dll", "LoadRegTypeLib",
                                                  reinterpret_cast<void*>(&PrivateRows::LoadLibraryOf));
        ASSERT_TRUE(PrivateRows::createKey && PrivateRows::deleteTree && PrivateRows::loadRegTypeLib);
    }
    void TearDown() override
    {
        PatchImport(m_module, "ADVAPI32.dll", "RegCreateKeyExW", PrivateRows::createKey);
        PatchImport(m_module, "ADVAPI32.dll", "RegDeleteTreeW", PrivateRows::deleteTree);
        PatchImport(m_module, "OLEAUT32.dll", "LoadRegTypeLib", PrivateRows::loadRegTypeLib);
        RegCloseKey(std::exchange(g_classes, HKEY_CLASSES_ROOT));
        RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
        Dll::TearDown();
    }
    HRESULT Export(const char* name)
    {
        const auto call =
            reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
        return call ? call() : E_NOTIMPL;
    }

    // One key per process: ctest runs the tests of this fixture side by side.
    const std::wstring m_root = L"Software\\onviftqv identifiers test " + std::to_wstring(GetCurrentProcessId());
};

// The detector's ProgID can't be written, so its registration fails: what came before it stays, what comes after it
// is not written.
TEST_F(PrivateClasses, RegistrationStopsAtTheFirstFailureInTheClassesOrderAndUnregistrationKeepsClsid)
{
    PrivateRows::failing = kClasses[1].progId;
    EXPECT_EQ(Export("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(KeyExists(kClasses[0].progId)) << "the core comes first";
    EXPECT_FALSE(KeyExists(kClasses[2].progId)) << "the configuration comes after the detector";
    EXPECT_FALSE(KeyExists(kClasses[3].progId)) << "the proxy comes last";

    PrivateRows::failing.clear();
    EXPECT_EQ(Export("DllRegisterServer"), S_OK);
    wchar_t loaded[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(m_module, loaded, MAX_PATH), 0u);
    ExpectRows(loaded);
    EXPECT_EQ(Export("DllUnregisterServer"), S_OK);
    for (const auto& row : kClasses) {
        EXPECT_FALSE(KeyExists(row.progId)) << row.progId;
        EXPECT_FALSE(KeyExists(row.independent)) << row.progId;
        EXPECT_FALSE(KeyExists(std::wstring(L"CLSID\\") + row.clsid)) << row.progId;
    }
    EXPECT_TRUE(KeyExists(L"CLSID"));
}

TEST_F(PrivateClasses, TheTypeLibrariesCarryTheirIdentifiers)
{
    const struct {
        const wchar_t* file;
        const wchar_t* libid;
    } libraries[] = {
        {L"onviftqv.tlb", L"{92FF42D9-0BF7-3556-AC2F-0FB36037CE5F}"},
        {L"rvk.tlb", L"{157E83C8-70E4-4797-847C-5ADCA62A8797}"},
        {L"ombvopen.tlb", L"{65E15127-3C35-4527-A6BC-78781B9B03FA}"},
        {L"onvif.tlb", L"{4A41FA37-5AAC-4017-9BD8-538D6684058D}"},
    };
    for (const auto& [file, libid] : libraries) {
        Ptr<ITypeLib> library;
        ASSERT_HRESULT_SUCCEEDED(LoadTypeLibEx((Folder() + file).c_str(), REGKIND_NONE, library.Put()));
        TLIBATTR* attributes = nullptr;
        ASSERT_HRESULT_SUCCEEDED(library->GetLibAttr(&attributes));
        EXPECT_TRUE(IsEqualGUID(attributes->guid, Id(libid))) << file;
        EXPECT_EQ(attributes->wMajorVerNum, 1);
        EXPECT_EQ(attributes->wMinorVerNum, 0);
        library->ReleaseTLibAttr(attributes);
    }
}

// The interfaces that an object answers, its class and default event interface where it names them, and the events
// that its connection points take.
struct Expected {
    const char* object;
    Ptr<IUnknown> unknown;
    std::vector<std::wstring> interfaces;
    const wchar_t* clsid = nullptr;  // named by IProvideClassInfo
    const wchar_t* events = nullptr; // named by IProvideClassInfo2
    std::vector<std::wstring> points = {};
};

const std::wstring kDispatch = L"{00020400-0000-0000-C000-000000000046}";
const std::wstring kClassInfo = L"{B196B283-BAB4-101A-B69C-00AA00341D07}";
const std::wstring kClassInfo2 = L"{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}";
const std::wstring kContainer = L"{B196B284-BAB4-101A-B69C-00AA00341D07}";
const std::wstring kErrorInfo = L"{DF0B3D60-548F-101B-8E65-08002B2BD119}";
const std::wstring kSafety = L"{CB5BDC81-93C1-11CF-8F20-00805F2CD064}";
const std::wstring kMarshal = L"{00000003-0000-0000-C000-000000000046}";

void ExpectAnswers(const Expected& expected)
{
    const auto& [object, unknown, interfaces, clsid, events, points] = expected;
    ASSERT_TRUE(unknown) << object;
    for (const auto& iid : interfaces) {
        Ptr<IUnknown> answered;
        EXPECT_EQ(unknown->QueryInterface(Id(iid), answered.PutVoid()), S_OK)
            << object << " " << std::string(iid.begin(), iid.end());
    }
    if (clsid) {
        const auto info = unknown.As<IProvideClassInfo>();
        ASSERT_TRUE(info) << object;
        Ptr<ITypeInfo> type;
        ASSERT_EQ(info->GetClassInfo(type.Put()), S_OK) << object;
        TYPEATTR* attributes = nullptr;
        ASSERT_HRESULT_SUCCEEDED(type->GetTypeAttr(&attributes));
        EXPECT_TRUE(IsEqualGUID(attributes->guid, Id(clsid))) << object;
        type->ReleaseTypeAttr(attributes);
    }
    if (events) {
        const auto info = unknown.As<IProvideClassInfo2>();
        ASSERT_TRUE(info) << object;
        GUID named{};
        EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &named), S_OK) << object;
        EXPECT_TRUE(IsEqualGUID(named, Id(events))) << object;
    }
    for (const auto& point : points) {
        Ptr<IConnectionPoint> found;
        EXPECT_EQ(unknown.As<IConnectionPointContainer>()->FindConnectionPoint(Id(point), found.Put()), S_OK) << object;
    }
}

// The first item of each live stream that it reaches.
class FirstItem : public comkit::FreeThreadedObject<FirstItem, IOpenLiveStreamEvents2>, public Received<int> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        const std::scoped_lock lock(m_first);
        if (!m_items) {
            m_items = items;
            items->Item(1, m_item.Put());
            Add(0);
        }
        return S_OK;
    }
    std::mutex m_first; // guards the two pointers until the test reads them, once the stream has stopped
    Ptr<IOpenStreamItems> m_items;
    Ptr<IStreamItem> m_item;
};

TEST_F(PrivateClasses, TheObjectsAnswerTheirIdentifiers)
{
    Start();
    ::test::Process peer(::test::Python + " tests/onviftqv/jitter-peer.py jpeg 25 0 0 0");
    const auto port = peer.ReadLine();
    ASSERT_TRUE(port);
    Camera camera("{\"stream\": {\"port\": " + *port + "}}");
    const auto w = Watch(camera.Url(), 1);
    ASSERT_TRUE(w.live);
    const auto& proxy = w.c.proxy;

    Ptr<IDeviceInfo> info;
    ASSERT_EQ(proxy->get_Info(info.Put()), S_OK);
    Ptr<ICertificates> certificates;
    ASSERT_EQ(info.As<IDeviceInfo3>()->get_Certificates(certificates.Put()), S_OK);
    Ptr<IVideoInputs> videoInputs;
    Ptr<IAudioInputs> audioInputs;
    Ptr<IRelays> relays;
    Ptr<IAlarmInputs> alarms;
    Ptr<IAudioOutputs> audioOutputs;
    Ptr<IVideoOutputs> videoOutputs;
    ASSERT_EQ(proxy->get_VideoInputs(videoInputs.Put()), S_OK);
    ASSERT_EQ(proxy->get_AudioInputs(audioInputs.Put()), S_OK);
    ASSERT_EQ(proxy->get_Relays(relays.Put()), S_OK);
    ASSERT_EQ(proxy->get_AlarmInputs(alarms.Put()), S_OK);
    ASSERT_EQ(proxy->get_AudioOutputs(audioOutputs.Put()), S_OK);
    ASSERT_EQ(proxy->get_VideoOutputs(videoOutputs.Put()), S_OK);
    const auto input = ItemOf<IVideoInput>(videoInputs.Get(), 1);
    const auto audio = ItemOf<IAudioInput>(audioInputs.Get(), 1);
    const auto relay = ItemOf<IRelay>(relays.Get(), 1);
    ASSERT_TRUE(input && audio && relay);
    Ptr<ICameraController> controller;
    ASSERT_EQ(input->get_CameraController(controller.Put()), S_OK);
    Ptr<IVideoProfiles> profiles;
    ASSERT_EQ(input.As<IVideoInputWithProfiles>()->get_VideoProfiles(profiles.Put()), S_OK);
    Ptr<IVideoProfile> profile;
    ASSERT_EQ(profiles->get_Item(1, profile.Put()), S_OK);
    Ptr<IVideoSourceConfiguration> sourceConfig;
    Ptr<IVideoSource> source;
    Ptr<IVideoEncoderConfiguration> encoder;
    Ptr<IMulticastConfiguration> multicast;
    ASSERT_EQ(profile->get_SourceConfiguration(sourceConfig.Put()), S_OK);
    ASSERT_EQ(sourceConfig->get_VideoSource(source.Put()), S_OK);
    ASSERT_EQ(profile->get_EncoderConfiguration(encoder.Put()), S_OK);
    ASSERT_EQ(encoder->get_Multicast(multicast.Put()), S_OK);
    Ptr<IRawEventConfig> rawConfig;
    Ptr<IRawEventFilter> rawFilter;
    ASSERT_EQ(w.c.connect.As<IOnvifDeviceProxy>()->get_RawEventConfig(rawConfig.Put()), S_OK);
    ASSERT_EQ(rawConfig->get_TopicExpression(rawFilter.Put()), S_OK);
    Ptr<IDataStream> sound;
    ASSERT_EQ(audio->CreateStream(sound.Put()), S_OK);

    const auto items = comkit::Make<FirstItem>(), records = comkit::Make<FirstItem>();
    const auto companion = Live(w.stream.Get(), 1);
    LoadedDll::Advise(w.live.Get(), IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(items.Get()));
    LoadedDll::Advise(companion.Get(), IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(records.Get()));
    ASSERT_EQ(w.live->Start(), S_OK);
    ASSERT_EQ(companion->Start(), S_OK);
    ASSERT_EQ(items->WaitFor(1, 10s).size(), 1u);
    ASSERT_EQ(records->WaitFor(1, 10s).size(), 1u);
    EXPECT_EQ(companion->Stop(), S_OK);
    EXPECT_EQ(w.live->Stop(), S_OK);

    const auto collection = [&](const char* name, IUnknown* object, const wchar_t* iid) {
        return Expected{name,
                        Ptr<IUnknown>(object),
                        {L"{61E4B74D-9845-4856-B9E5-3777258A0157}", iid, kDispatch, kClassInfo, kSafety, kErrorInfo}};
    };
    const auto item = [&](const char* name, const Ptr<IStreamItem>& stream) {
        return Expected{name,
                        Ptr<IUnknown>(stream.Get()),
                        {L"{9DBA7062-FFD8-4B90-A383-C5EC453C9076}", L"{206B697F-1F0F-4910-9D0A-6133C700403E}",
                         L"{5ACD45C7-30C2-435C-84AB-07D9475CBCFA}", L"{4058C38B-272B-43FB-BFEF-428C9A96C453}",
                         kMarshal}};
    };
    const Expected objects[] = {
        {"core",
         Ptr<IUnknown>(m_core.Get()),
         {L"{98B7CFFF-0551-4B43-AE06-DA3FA2A4F6B5}", kClassInfo, kMarshal},
         L"{CE1E1823-2A65-43d0-A975-7FF79B152F11}"},
        {"detector",
         Create<IUnknown>(CLSID_DeviceDetector),
         {L"{F8CB386B-8214-4583-AC4E-31DB1DFD1F01}", kClassInfo2, kClassInfo, kContainer, kMarshal},
         L"{2E8302C1-89AB-493b-A36D-7A9866794A53}",
         L"{77A0B0F2-20EE-45C5-B786-DC79F80D093D}",
         {L"{77A0B0F2-20EE-45C5-B786-DC79F80D093D}"}},
        {"stream configuration",
         Create<IUnknown>(CLSID_VideoDataStreamConfig),
         {L"{AF841A01-C50A-4C94-9104-0760E2E6C825}", L"{D1E606EB-892C-492A-8939-FFBDF6B32F85}", kDispatch, kClassInfo,
          kMarshal},
         L"{B8A16B22-9331-4481-A08F-F16879F4343B}"},
        {"device proxy",
         Ptr<IUnknown>(proxy.Get()),
         {L"{6334CB61-79B5-4F92-A98F-30C017804F2D}", L"{E4F4108F-FCB9-4C97-A688-23F9374CF804}",
          L"{EF14B2DB-F597-4832-B25F-F1CA98F6DE2D}", kDispatch, kClassInfo2, kClassInfo, kContainer, kMarshal},
         L"{32F624DD-AFC9-40d6-8566-C9D505C988C7}",
         L"{7B8A3B8E-687A-416E-9FEB-91D01031650E}",
         {L"{7B8A3B8E-687A-416E-9FEB-91D01031650E}", L"{FBCF9BFF-5079-4942-9B51-512EB22396AE}"}},
        {"device information",
         Ptr<IUnknown>(info.Get()),
         {L"{AE08C648-F592-4434-906A-2A4A7BE071CD}", L"{16A2AFAE-F302-4719-A5B7-5F69F904A196}",
          L"{2C636C52-79ED-4DAD-9284-9F9D9E5DF93A}", L"{990BCFF0-E498-4867-A026-5356843089A0}",
          L"{7DD171C0-DA38-4468-BF66-1BF7C2616883}", kDispatch, kErrorInfo}},
        collection("certificates", certificates.Get(), L"{D03C333F-70D1-4501-BAC1-ED4DD1F751F9}"),
        collection("video inputs", videoInputs.Get(), L"{BDE924B7-031E-42EE-B5FA-BF8A7DBB730C}"),
        collection("audio inputs", audioInputs.Get(), L"{DDBCA71F-5995-4FFA-966A-0B5A978F7FAE}"),
        collection("relays", relays.Get(), L"{2E447396-85F5-4902-A31B-D66D4D381732}"),
        collection("alarm inputs", alarms.Get(), L"{AAC714C6-2E20-415D-9D57-D906280E336F}"),
        collection("audio outputs", audioOutputs.Get(), L"{B59E8E07-9B8C-453D-AD2B-D7DA0A7C36C3}"),
        collection("video outputs", videoOutputs.Get(), L"{658E2945-F0A9-4957-B015-B2D80B83D1A5}"),
        {"video input",
         Ptr<IUnknown>(input.Get()),
         {L"{9D5B1023-2469-4AAA-8D9D-FCC4530FEFA3}", L"{8C3DD500-D779-48A0-943E-27FE125AC4C6}",
          L"{105497EC-9C88-4E0C-A7B5-46E3D8027CC1}", L"{BBC635BE-29DA-40D2-A52A-A0916683EC4D}", kDispatch, kClassInfo2,
          kClassInfo, kContainer, kMarshal},
         L"{3DFFA0A1-660D-43E4-B607-96115127D05C}",
         L"{5D62F131-2E11-4B84-B528-2FEF2F05AB09}",
         {L"{5D62F131-2E11-4B84-B528-2FEF2F05AB09}"}},
        {"video profiles", Ptr<IUnknown>(profiles.Get()), {L"{4553CFC9-7D5F-4F36-A6A3-AC0020D9C3D4}", kDispatch}},
        {"video profile", Ptr<IUnknown>(profile.Get()), {L"{E3D68772-B90F-4B81-ACA0-7D6151680BE9}", kDispatch}},
        {"source configuration",
         Ptr<IUnknown>(sourceConfig.Get()),
         {L"{52EF7145-1239-4B96-8145-C35953941024}", kDispatch}},
        {"video source", Ptr<IUnknown>(source.Get()), {L"{6C69FCB1-C048-429D-BB89-4654E8A17218}", kDispatch}},
        {"encoder configuration", Ptr<IUnknown>(encoder.Get()), {L"{52049F57-ABED-4239-A46F-3F2EAEAE5881}", kDispatch}},
        {"multicast configuration",
         Ptr<IUnknown>(multicast.Get()),
         {L"{7CC0169D-6566-45FB-AEE4-FC701A9D5CB4}", kDispatch}},
        {"camera controller",
         Ptr<IUnknown>(controller.Get()),
         {L"{C8E21C13-4ACB-4B45-A049-A7C748FF4478}", L"{02CFD1EA-D91C-4380-B149-21A247B100F2}",
          L"{FB6BF413-BAEB-4E39-B3FC-8B9EE199A939}", kDispatch, kMarshal}},
        {"audio input", Ptr<IUnknown>(audio.Get()), {L"{A4CC886D-F6E3-431E-AD07-0EC39361BFA4}", kDispatch, kClassInfo}},
        {"relay",
         Ptr<IUnknown>(relay.Get()),
         {L"{93F233FE-44D1-4CA6-B0C3-B97D58712E72}", kDispatch, kClassInfo2, kClassInfo, kContainer},
         L"{A4A9A11C-62AA-4AF3-A4BA-BC0E669BE6E8}",
         L"{D7544F1E-24A4-43BD-A337-FF634B3AE96C}",
         {L"{D7544F1E-24A4-43BD-A337-FF634B3AE96C}"}},
        {"raw event configuration",
         Ptr<IUnknown>(rawConfig.Get()),
         {L"{920801D2-1D6A-4388-903B-A8EE4B629D8D}", kDispatch}},
        {"raw event filter", Ptr<IUnknown>(rawFilter.Get()), {L"{2ABFBC20-FD12-4CAD-A77F-C2AD4FEFCB30}", kDispatch}},
        {"video data stream",
         Ptr<IUnknown>(w.stream.Get()),
         {L"{53AEB469-A05F-4C24-A3CA-83FFDFBEF547}", L"{82AF60A1-D57A-4A0B-AE0B-CF67084B6B02}",
          L"{BA917FD4-F00F-494B-AC48-DCAF6E36BC62}", L"{FA041C7D-1290-492F-8A63-7E596B60FBCF}",
          L"{C8E21C13-4ACB-4B45-A049-A7C748FF4478}", kDispatch, kClassInfo2, kClassInfo, kContainer},
         L"{8DF70D3B-E86B-4FD8-94EF-99EDB6EF0259}",
         L"{AF7FF50A-2E3D-45F9-95E0-87ADF7A7E267}",
         {L"{AF7FF50A-2E3D-45F9-95E0-87ADF7A7E267}"}},
        {"audio data stream",
         Ptr<IUnknown>(sound.Get()),
         {L"{53AEB469-A05F-4C24-A3CA-83FFDFBEF547}", L"{82AF60A1-D57A-4A0B-AE0B-CF67084B6B02}",
          L"{BA917FD4-F00F-494B-AC48-DCAF6E36BC62}", L"{FA041C7D-1290-492F-8A63-7E596B60FBCF}"},
         L"{8DF70D3B-E86B-4FD8-94EF-99EDB6EF0259}",
         L"{AF7FF50A-2E3D-45F9-95E0-87ADF7A7E267}"},
        {"live stream",
         Ptr<IUnknown>(w.live.Get()),
         {L"{3059435D-A5B8-4477-ADE4-B044EB50D35E}", kContainer, kMarshal},
         nullptr,
         nullptr,
         {L"{1BE86A90-4C2C-4AF8-A1BD-905563909B44}"}},
        {"stream items",
         Ptr<IUnknown>(items->m_items.Get()),
         {L"{C238EFC7-E0C0-4113-A988-4F28A0FF684B}", kErrorInfo, kMarshal}},
        item("video item", items->m_item),
        item("companion item", records->m_item),
    };
    for (const auto& expected : objects)
        ExpectAnswers(expected);

    // Each live stream's kind, and the media of the items on the two that ran.
    const struct {
        IDataStream* stream;
        LONG index;
        const wchar_t* kind;
    } kinds[] = {
        {w.stream.Get(), -1, L"{7DA4C433-20F0-4760-9AB0-11650FC70B9D}"},
        {w.stream.Get(), 0, L"{C22856B1-AF2D-456F-87D4-1D29AA00B5E9}"},
        {w.stream.Get(), 1, L"{CD8DAD3D-C921-46C4-8CB3-D8D6DD9F9659}"},
        {sound.Get(), 0, L"{7DA4C433-20F0-4760-9AB0-11650FC70B9D}"},
    };
    for (const auto& [stream, index, kind] : kinds) {
        GUID got{};
        EXPECT_EQ(Live(stream, index)->GetKind(&got), S_OK);
        EXPECT_TRUE(IsEqualGUID(got, Id(kind))) << "live stream " << index;
    }
    GUID media{};
    ASSERT_EQ(items->m_item->GetMediaId(&media), S_OK);
    EXPECT_TRUE(IsEqualGUID(media, Id(L"{205F8E46-F735-4A69-954F-8F1A06F1BF77}"))) << "JPEG";
    ASSERT_EQ(records->m_item->GetMediaId(&media), S_OK);
    EXPECT_TRUE(IsEqualGUID(media, Id(L"{24A40526-5830-42D3-AFAA-0CC404CABB0F}"))) << "a companion record";
    EXPECT_EQ(proxy->Disconnect(), S_OK);
}

} // namespace
} // namespace onviftqv::test
