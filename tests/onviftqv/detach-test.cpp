// The DLL's detach after the host's shut-down: the module tears down what it made, also when it has cached class
// factories. The message window class of the host's threads, which the DLL registered in the host's name, is gone
// with it. A program of its own, since the test unloads the DLL.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "comkit/ptr.h"
#include "host/host-core.h"
#include "ombvopen.h"
#include "onviftqv.h"

namespace onviftqv::test {
namespace {

using comkit::Ptr;

TEST(Detach, TearsTheModuleDownAfterAShutdownAlsoWithCachedFactories)
{
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HMODULE module = LoadLibraryW(L"onviftqv.dll");
    ASSERT_TRUE(module);
    const auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(getClassObject);
    std::wstring windowClass;
    {
        Ptr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_COpenCore, IID_IClassFactory, factory.PutVoid()), S_OK);
        Ptr<IOpenTQVCore> core;
        ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IOpenTQVCore), core.PutVoid()), S_OK);
        // The core, made on this thread of a single-threaded apartment, gave the thread its message window.
        const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, L"Ombravel Message Window");
        ASSERT_TRUE(window);
        wchar_t name[256] = {};
        ASSERT_GT(GetClassNameW(window, name, 256), 0);
        windowClass = name;
        const auto hostCore = comkit::Make<host::Core>();
        ASSERT_EQ(core->Startup(hostCore.Get()), S_OK);
        ASSERT_EQ(core->Shutdown(), S_OK);
    }
    WNDCLASSEXW registered{};
    registered.cbSize = sizeof registered;
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), windowClass.c_str(), &registered)) << "while loaded";
    ASSERT_TRUE(FreeLibrary(module));
    ASSERT_FALSE(GetModuleHandleW(L"onviftqv.dll")) << "unloaded";
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), windowClass.c_str(), &registered))
        << "the window class goes with the teardown";
    CoUninitialize();
}

} // namespace
} // namespace onviftqv::test
