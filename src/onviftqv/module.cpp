// The DLL's entry point and its four exports: the core is made at attach, class factories are handed out and cached,
// and the creatable classes are registered. The loader calls DllMain under its lock; the exports run on any thread.
#include <windows.h>

#include <mutex>

#include "comkit/class-factory.h"
#include "comkit/registration.h"
#include "onviftqv.h"
#include "onviftqv/core.h"
#include "onviftqv/device-detector.h"
#include "onviftqv/device-proxy.h"
#include "onviftqv/open-core.h"
#include "onviftqv/video-data-stream-config.h"
#include "rvk.h"

namespace onviftqv {
namespace {

const GUID kModuleLibrary = {0x92FF42D9, 0x0BF7, 0x3556, {0xAC, 0x2F, 0x0F, 0xB3, 0x60, 0x37, 0xCE, 0x5F}};
const GUID kOpenLibrary = {0x65E15127, 0x3C35, 0x4527, {0xA6, 0xBC, 0x78, 0x78, 0x1B, 0x9B, 0x03, 0xFA}};
const GUID kRvkLibrary = {0x157E83C8, 0x70E4, 0x4797, {0x84, 0x7C, 0x5A, 0xDC, 0xA6, 0x2A, 0x87, 0x97}};

using FactoryMaker = IClassFactory* (*)();

template <class T>
IClassFactory* MakeFactory()
{
    return comkit::Make<comkit::ClassFactory<T>>().Detach();
}

struct Creatable {
    comkit::ClassRow row;
    FactoryMaker makeFactory;
};

// In the order of registration; the CLSIDs' texts keep the case in which the classes were first registered.
const Creatable kClasses[] = {
    {{&CLSID_COpenCore, L"RVK.ONVIF.Core.1", L"RVK.ONVIF.Core", L"COpenCore Object", &kOpenLibrary, L"both",
      L"{CE1E1823-2A65-43d0-A975-7FF79B152F11}"},
     &MakeFactory<COpenCore>},
    {{&CLSID_DeviceDetector, L"RVK.ONVIF.DeviceDetector.1", L"RVK.ONVIF.DeviceDetector", L"DeviceDetector Object",
      &kRvkLibrary, L"both", L"{2E8302C1-89AB-493b-A36D-7A9866794A53}"},
     &MakeFactory<DeviceDetector>},
    {{&CLSID_VideoDataStreamConfig, L"VideoDataStreamConfig.VideoDataStre.1.0", L"VideoDataStreamConfig.VideoDataStre",
      L"VideoDataStreamConfig Object", &kModuleLibrary, L"both", L"{B8A16B22-9331-4481-A08F-F16879F4343B}"},
     &MakeFactory<VideoDataStreamConfig>},
    {{&CLSID_DeviceProxy, L"RVK.ONVIF.DeviceProxy.1", L"RVK.ONVIF.DeviceProxy", L"DeviceProxy Object", &kOpenLibrary,
      L"both", L"{32F624DD-AFC9-40d6-8566-C9D505C988C7}"},
     &MakeFactory<DeviceProxy>},
};
constexpr std::size_t kClassCount = std::size(kClasses);

// Plain pointers with constant initialisation: nothing runs for them at load or unload.
constinit IClassFactory* g_factories[kClassCount] = {};
constinit CRITICAL_SECTION g_factoriesLock{};
constinit bool g_attached = false;

HRESULT FactoryFor(std::size_t index, REFIID iid, void** out)
{
    EnterCriticalSection(&g_factoriesLock);
    if (!g_factories[index])
        g_factories[index] = kClasses[index].makeFactory();
    IClassFactory* factory = g_factories[index];
    factory->AddRef();
    LeaveCriticalSection(&g_factoriesLock);
    const HRESULT code = factory->QueryInterface(iid, out);
    factory->Release();
    return code;
}

void ReleaseFactories()
{
    for (auto*& factory : g_factories) {
        if (factory)
            std::exchange(factory, nullptr)->Release();
    }
}

// Runs the registry programs with the system's default locale, as the registrar expects.
template <class Step>
HRESULT WithSystemLocale(Step step)
{
    const LCID previous = GetThreadLocale();
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    const HRESULT code = comkit::Guard(step);
    SetThreadLocale(previous);
    return code;
}

} // namespace
} // namespace onviftqv

using namespace onviftqv;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        try {
            InitializeCriticalSection(&g_factoriesLock);
            Core::AddInstanceRef();
            g_attached = true;
            return TRUE;
        } catch (...) {
            return FALSE;
        }
    }
    if (reason == DLL_PROCESS_DETACH && g_attached) {
        // Under the loader lock: tear down only what nothing uses any more; else the process is ending and everything
        // stays as it is. The cached factories are the module's own: they go first, so that they don't count.
        if (!Core::IsInstalled() || TheCore().IsStarted())
            return TRUE;
        ReleaseFactories();
        if (TheCore().MayTearDown())
            Core::ReleaseInstanceRef();
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!Core::IsInstalled())
        return E_UNEXPECTED;
    for (std::size_t index = 0; index < kClassCount; ++index) {
        if (IsEqualCLSID(clsid, *kClasses[index].row.clsid))
            return comkit::Guard([&] { return FactoryFor(index, iid, out); });
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return S_FALSE; // the DLL stays for the life of the process
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return WithSystemLocale([] {
        const std::wstring path = comkit::ThisModulePath();
        for (const auto& creatable : kClasses)
            comkit::Check(comkit::RegisterServerClass(creatable.row, path));
    });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return WithSystemLocale([] {
        for (const auto& creatable : kClasses)
            comkit::Check(comkit::UnregisterServerClass(creatable.row));
    });
}
