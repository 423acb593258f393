// The fixture of the DLL's tests: the DLL loaded, its objects made through its own class factories, the core started
// over the host side's core, and a sink for the proxy's connection states.
#pragma once

#include <gtest/gtest.h>

#include <ocidl.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "comkit/variant.h"
#include "host/host-core.h"
#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"

namespace onviftqv::test {

using comkit::Ptr;
using namespace std::chrono_literals;

// The states that the proxy fires, as the host's sink receives them.
class StateSink : public comkit::FreeThreadedObject<StateSink, IDispatch> {
public:
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!IsEqualIID(iid, DIID_IDeviceProxyEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        if (id != 1 || params->cArgs != 2 || params->rgvarg[0].vt != VT_I4 || params->rgvarg[1].vt != VT_DISPATCH)
            return E_INVALIDARG;
        const std::scoped_lock lock(m_mutex);
        m_states.push_back(params->rgvarg[0].lVal);
        m_changed.notify_all();
        return S_OK;
    }
    std::vector<LONG> WaitFor(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_states.size() >= count; });
        return m_states;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LONG> m_states;
};

// The proxy's log, kept for a test to show when it fails.
class LogProvider : public comkit::FreeThreadedObject<LogProvider, IOpenLogger, IOpenLoggerProvider> {
public:
    HRESULT STDMETHODCALLTYPE GetLogger(IOpenLogger** logger) override
    {
        *logger = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Log(LONG, BSTR, LONG, LONG, BSTR message) override
    {
        const std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(message ? message : L"");
        return S_OK;
    }
    std::vector<std::wstring> Lines()
    {
        const std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

class Dll : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_module = LoadLibraryW(L"onviftqv.dll");
        ASSERT_TRUE(m_module);
        m_getClassObject = reinterpret_cast<decltype(m_getClassObject)>(
            reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_TRUE(m_getClassObject);
        m_core = Create<IOpenTQVCore>(CLSID_COpenCore);
        m_hostCore = comkit::Make<host::Core>();
        m_log = comkit::Make<LogProvider>();
        m_hostCore->SetLoggerProvider(Ptr<IOpenLoggerProvider>(m_log.Get()));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const auto& line : m_log->Lines())
                std::wcerr << line << L"\n";
        }
        if (m_core)
            m_core->Shutdown();
        m_core.Reset();
        CoUninitialize();
    }

    template <class I>
    Ptr<I> Create(REFCLSID clsid)
    {
        Ptr<IClassFactory> factory;
        Ptr<I> object;
        EXPECT_HRESULT_SUCCEEDED(m_getClassObject(clsid, IID_IClassFactory, factory.PutVoid()));
        if (factory) {
            EXPECT_HRESULT_SUCCEEDED(factory->CreateInstance(nullptr, __uuidof(I), object.PutVoid()));
        }
        return object;
    }

    void Start() { ASSERT_HRESULT_SUCCEEDED(m_core->Startup(m_hostCore.Get())); }

    struct Connection {
        Ptr<IOpenDeviceConnect> connect;
        Ptr<IDeviceProxy> proxy;
        Ptr<StateSink> sink;
        ConnectResultEnum result = crNotConnected;
    };

    Connection Connect(const std::string& url)
    {
        Connection c;
        c.connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
        c.sink = comkit::Make<StateSink>();
        Ptr<IConnectionPointContainer> container;
        Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        EXPECT_HRESULT_SUCCEEDED(c.connect->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        EXPECT_HRESULT_SUCCEEDED(container->FindConnectionPoint(DIID_IDeviceProxyEvents, point.Put()));
        EXPECT_HRESULT_SUCCEEDED(point->Advise(static_cast<IDispatch*>(c.sink.Get()), &cookie));
        const std::wstring wide(url.begin(), url.end());
        const BSTR text = SysAllocString(wide.c_str());
        EXPECT_EQ(c.connect->Connect(text, 0, &c.result, c.proxy.Put()), S_OK);
        SysFreeString(text);
        return c;
    }

    template <class Item, class Collection>
    static Ptr<Item> ItemOf(Collection* collection, LONG index)
    {
        Ptr<Item> item;
        comkit::Variant position = comkit::Variant::OfI4(index);
        EXPECT_HRESULT_SUCCEEDED(collection->get_Item(position.Get(), item.Put()));
        return item;
    }

    HMODULE m_module = nullptr;
    HRESULT(STDAPICALLTYPE* m_getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    Ptr<IOpenTQVCore> m_core;
    Ptr<host::Core> m_hostCore;
    Ptr<LogProvider> m_log;
};

} // namespace onviftqv::test
