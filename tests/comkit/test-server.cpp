// An in-process server with one creatable test class, for the scripts that drive comkit through a real COM client.
#include <windows.h>

#include "comkit/class-factory.h"
#include "comkit/registration.h"
#include "test-objects.h"

namespace {

// The scripts' object: a name, and a collection of three named items.
class ScriptObject : public test::Named {
public:
    ScriptObject() : test::Named(L"", 3)
    {
        m_items = comkit::Make<test::Items>();
        for (const wchar_t* name : {L"a", L"b", L"c"})
            m_items->Add(comkit::Ptr<ITestNamed>(comkit::Make<test::Named>(name).Get()));
    }
};

const comkit::ClassRow row{&CLSID_TestObject,    L"ComkitTest.Object.1", L"ComkitTest.Object",
                           L"TestObject Object", &LIBID_ComkitTestLib,   L"both"};

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_TestObject))
        return CLASS_E_CLASSNOTAVAILABLE;
    return comkit::Guard([&] { return comkit::Make<comkit::ClassFactory<ScriptObject>>()->QueryInterface(iid, out); });
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return comkit::Module::Count() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    if (const HRESULT code = comkit::RegisterServerClass(row, comkit::ThisModulePath()); FAILED(code))
        return code;
    return test::RegisterTestLibrary();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return comkit::UnregisterServerClass(row);
}
