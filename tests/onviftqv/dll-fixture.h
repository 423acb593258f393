// The fixture of the DLL's tests: the DLL loaded, its objects made through its own class factories, the core started
// over the host side's core, and the host's sinks for the proxy's events and for a live stream's items.
#pragma once

#include <gtest/gtest.h>

#include <ocidl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "comkit/variant.h"
#include "host/host-core.h"
#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"
#include "stream-items.h"

namespace onviftqv::test {

using comkit::Ptr;
using namespace std::chrono_literals;

// The host's side of a dual or dispatch interface, without type information.
template <class Interface>
class WithoutTypeInfo : public Interface {
public:
    using ComkitIds = comkit::Ids<Interface>;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// What a sink has received, for a test to wait for.
template <class Value>
class Received {
public:
    void Add(Value value)
    {
        const std::scoped_lock lock(m_mutex);
        m_values.push_back(std::move(value));
        m_changed.notify_all();
    }
    std::vector<Value> WaitFor(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_values.size() >= count; });
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Value> m_values;
};

// A host sink of one of the proxy's dispatch events: DISPID id with the sender and one value, as the proxy fires
// them. The value is a state (VT_I4) or a message (VT_BSTR).
template <const IID& Events, class Value, DISPID Id = 1>
class EventSink : public comkit::FreeThreadedObject<EventSink<Events, Value, Id>, WithoutTypeInfo<IDispatch>>,
                  public Received<Value> {
public:
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!IsEqualIID(iid, Events))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        this->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        constexpr VARTYPE kind = std::is_same_v<Value, LONG> ? VT_I4 : VT_BSTR;
        if (id != Id || params->cArgs != 2 || params->rgvarg[0].vt != kind || params->rgvarg[1].vt != VT_DISPATCH)
            return E_INVALIDARG;
        if constexpr (std::is_same_v<Value, LONG>)
            this->Add(params->rgvarg[0].lVal);
        else
            this->Add(Value(params->rgvarg[0].bstrVal, SysStringLen(params->rgvarg[0].bstrVal)));
        return S_OK;
    }
};

// The states that the proxy fires, and its raw event messages.
using StateSink = EventSink<DIID_IDeviceProxyEvents, LONG>;
using RawSink = EventSink<DIID_IRawEvents, std::wstring>;

// Counts the items that reach a live stream's sink and remembers the first one's media. A test may give it something
// to do inside the call of the first item.
class ItemSink : public comkit::FreeThreadedObject<ItemSink, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown* live, IOpenStreamItems* items) override
    {
        Ptr<IStreamItem> item;
        LONG count = 0;
        if (!live || !items || FAILED(items->Count(&count)) || count != 1 || FAILED(items->Item(1, item.Put())))
            return E_INVALIDARG;
        std::function<void()> inside;
        {
            const std::scoped_lock lock(m_mutex);
            if (m_items++ == 0)
                item->GetMediaId(&m_media);
            inside.swap(m_inside);
            m_arrived.notify_all();
        }
        if (inside)
            inside();
        return S_OK;
    }
    std::size_t WaitFor(std::size_t count, std::chrono::milliseconds limit = 15s)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, limit, [&] { return m_items >= count; });
        return m_items;
    }
    GUID Media()
    {
        const std::scoped_lock lock(m_mutex);
        return m_media;
    }
    // Runs once, inside the next item's call.
    void Inside(std::function<void()> action)
    {
        const std::scoped_lock lock(m_mutex);
        m_inside = std::move(action);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::size_t m_items = 0;
    GUID m_media{};
    std::function<void()> m_inside;
};

// The proxy's log, kept for a test to show when it fails.
class LogProvider : public comkit::FreeThreadedObject<LogProvider, WithoutTypeInfo<IOpenLogger>, IOpenLoggerProvider> {
public:
    HRESULT STDMETHODCALLTYPE GetLogger(IOpenLogger** logger) override
    {
        *logger = this;
        AddRef();
        return S_OK;
    }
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

// The DLL as a host process has it: loaded in an apartment of the test's choice, with its core made and the host's
// core beside it. Close shuts the core down.
class LoadedDll {
public:
    void Open(DWORD apartment)
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, apartment));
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
    void Close(bool failed)
    {
        if (failed && m_log) {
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

    // Starts the core again with this log filter, which a start-up reads once. The value is taken away at once, so
    // that other programs of the same Wine prefix start with their own; a named mutex keeps two programs that set one
    // apart.
    void RestartWithLogFilter(const std::wstring& filter)
    {
        const HANDLE guard = CreateMutexW(nullptr, FALSE, L"onviftqv tests' log filter");
        ASSERT_TRUE(guard);
        WaitForSingleObject(guard, INFINITE);
        HKEY key = nullptr;
        const bool opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ulvex\\Ombravel5", 0, nullptr, 0,
                                            KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS;
        EXPECT_TRUE(opened);
        if (opened) {
            EXPECT_EQ(RegSetValueExW(key, L"LogFilterONVIF", 0, REG_SZ, reinterpret_cast<const BYTE*>(filter.c_str()),
                                     static_cast<DWORD>((filter.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
            EXPECT_EQ(m_core->Shutdown(), S_OK);
            EXPECT_EQ(m_core->Startup(m_hostCore.Get()), S_OK);
            EXPECT_EQ(RegDeleteValueW(key, L"LogFilterONVIF"), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        ReleaseMutex(guard);
        CloseHandle(guard);
    }

    // How many objects of the proxy's class (such as L"onviftqv::DataStream") the core's report lists as alive.
    std::size_t Alive(const std::wstring& name)
    {
        BSTR report = nullptr;
        EXPECT_EQ(m_core->GetReport(&report), S_OK);
        const std::wstring text(report ? report : L"", SysStringLen(report));
        SysFreeString(report);
        std::size_t count = 0;
        for (auto at = text.find(name + L">"); at != std::wstring::npos; at = text.find(name + L">", at + 1))
            ++count;
        return count;
    }

    // Advises the sink on the object's connection point for the interface.
    template <class Sink>
    static DWORD Advise(IUnknown* object, REFIID events, Sink* sink)
    {
        Ptr<IConnectionPointContainer> container;
        Ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        EXPECT_HRESULT_SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        if (container) {
            EXPECT_HRESULT_SUCCEEDED(container->FindConnectionPoint(events, point.Put()));
        }
        if (point) {
            EXPECT_HRESULT_SUCCEEDED(point->Advise(sink, &cookie));
        }
        return cookie;
    }

    HMODULE m_module = nullptr;
    HRESULT(STDAPICALLTYPE* m_getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    Ptr<IOpenTQVCore> m_core;
    Ptr<host::Core> m_hostCore;
    Ptr<LogProvider> m_log;
};

class Dll : public testing::Test, protected LoadedDll {
protected:
    void SetUp() override { Open(COINIT_MULTITHREADED); }
    void TearDown() override { Close(HasFailure()); }

    struct Connection {
        Ptr<IOpenDeviceConnect> connect;
        Ptr<IDeviceProxy> proxy;
        Ptr<StateSink> sink;
        ConnectResultEnum result = crNotConnected;
    };

    static ConnectResultEnum ConnectTo(IOpenDeviceConnect* connect, const std::string& url,
                                       Ptr<IDeviceProxy>* proxy = nullptr)
    {
        const std::wstring wide(url.begin(), url.end());
        const BSTR text = SysAllocString(wide.c_str());
        ConnectResultEnum result = crNotConnected;
        Ptr<IDeviceProxy> connected;
        EXPECT_EQ(connect->Connect(text, 0, &result, connected.Put()), S_OK);
        SysFreeString(text);
        if (proxy)
            *proxy = connected;
        return result;
    }

    Connection Connect(const std::string& url)
    {
        Connection c;
        c.connect = Create<IOpenDeviceConnect>(CLSID_DeviceProxy);
        c.sink = comkit::Make<StateSink>();
        Advise(c.connect.Get(), DIID_IDeviceProxyEvents, static_cast<IDispatch*>(c.sink.Get()));
        c.result = ConnectTo(c.connect.Get(), url, &c.proxy);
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

    static Ptr<IVideoInput3> FirstInput(const Connection& c)
    {
        Ptr<IVideoInputs> inputs;
        EXPECT_EQ(c.proxy->get_VideoInputs(inputs.Put()), S_OK);
        if (!inputs)
            return {};
        return ItemOf<IVideoInput>(inputs.Get(), 1).As<IVideoInput3>();
    }

    // A unicast stream of the profile at that position of the first input, over UDP (protocol 0) or TCP (1).
    Ptr<IDataStream> ProfileStream(const Connection& c, LONG position, LONG protocol = 0)
    {
        const auto input = FirstInput(c);
        Ptr<IVideoProfiles> profiles;
        Ptr<IVideoProfile> profile;
        Ptr<IDataStream> stream;
        if (!input)
            return stream;
        EXPECT_EQ(input.As<IVideoInputWithProfiles>()->get_VideoProfiles(profiles.Put()), S_OK);
        EXPECT_EQ(profiles->get_Item(position, profile.Put()), S_OK);
        const auto config = Create<IVideoDataStreamConfig>(CLSID_VideoDataStreamConfig);
        EXPECT_EQ(config->put_PreferUnicast(VARIANT_TRUE), S_OK);
        EXPECT_EQ(config->put_Protocol(protocol), S_OK);
        EXPECT_EQ(config->put_Profile(profile.Get()), S_OK);
        EXPECT_EQ(input->GetStream(config.Get(), stream.Put()), S_OK);
        return stream;
    }

    static Ptr<IOpenLiveStream2> Live(IDataStream* stream, LONG index)
    {
        Ptr<IOpenDataStream3> streams = Ptr<IDataStream>(stream).As<IOpenDataStream3>();
        Ptr<IUnknown> live;
        EXPECT_EQ(streams->GetLiveStream(index, live.Put()), S_OK);
        return live.As<IOpenLiveStream2>();
    }

    static DWORD Advise(IOpenLiveStream2* live, ItemSink* sink)
    {
        return LoadedDll::Advise(live, IID_IOpenLiveStreamEvents2, static_cast<IOpenLiveStreamEvents2*>(sink));
    }
    using LoadedDll::Advise;

    // A connection with a stream of the camera's JPEG profile, whose encoder costs the camera least, and a sink on
    // its video live stream.
    struct Watched {
        Connection c;
        Ptr<IDataStream> stream;
        Ptr<IOpenLiveStream2> live;
        Ptr<ItemSink> sink;
    };
    Watched Watch(const std::string& url, LONG protocol = 0)
    {
        Watched w;
        w.c = Connect(url);
        EXPECT_EQ(w.c.result, crConnected);
        if (w.c.result == crConnected)
            w.stream = ProfileStream(w.c, 2, protocol);
        if (w.stream) {
            w.live = Live(w.stream.Get(), 0);
            w.sink = comkit::Make<ItemSink>();
            Advise(w.live.Get(), w.sink.Get());
        }
        return w;
    }
};

} // namespace onviftqv::test
