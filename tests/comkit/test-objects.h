// COM classes written on comkit the way the product's classes are, for its tests and the test server. One thread at a
// time fills an object; afterwards any thread reads it.
#pragma once

#include <vector>

#include "comkit-test.h"
#include "comkit/connection-point.h"
#include "comkit/dispatch.h"
#include "comkit/error-info.h"
#include "comkit/object.h"

namespace test {

struct TestLibrary {
    static const GUID& Id() { return LIBID_ComkitTestLib; }
    static constexpr WORD major = 1;
    static constexpr WORD minor = 0;
};

class Items;

template <bool FreeThreaded>
class BasicNamed
    : public comkit::ObjectRoot<
          BasicNamed<FreeThreaded>, FreeThreaded, comkit::NamedDispatch<BasicNamed<FreeThreaded>, ITestNamed>,
          comkit::NamedDispatch<BasicNamed<FreeThreaded>, ITestOther>, comkit::SupportsErrorInfo<ITestNamed>,
          comkit::ConnectionPointContainer<BasicNamed<FreeThreaded>>> {
public:
    explicit BasicNamed(std::wstring name = L"", LONG count = 0);
    ~BasicNamed();

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Ready(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE Join(BSTR text, LONG number, BSTR* joined) override;
    HRESULT STDMETHODCALLTYPE Fail() override;
    HRESULT STDMETHODCALLTYPE get_Items(ITestItems** items) override;
    HRESULT STDMETHODCALLTYPE Touch() override;
    HRESULT STDMETHODCALLTYPE get_Number(LONG* value) override;

    static const comkit::DispatchTable<BasicNamed>& Table(comkit::For<ITestNamed>);
    static const comkit::DispatchTable<BasicNamed>& Table(comkit::For<ITestOther>);
    IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }

    // Calls Ping on every advised sink.
    HRESULT FirePing(LONG number);

    comkit::ConnectionPoint<ITestEvents> m_events{*this, __uuidof(ITestEvents)};
    std::wstring m_name;
    LONG m_count;
    LONG m_touches = 0;
    comkit::Ptr<Items> m_items;
};

using Named = BasicNamed<true>;
using ApartmentNamed = BasicNamed<false>;

// A collection read by index; its enumerators keep a position, so items added later are seen.
class Items : public comkit::Object<Items, comkit::TypeLibDispatch<TestLibrary, ITestItems>> {
public:
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, ITestNamed** item) override;
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;

    void Add(comkit::Ptr<ITestNamed> item) { m_items.push_back(std::move(item)); }

    std::vector<comkit::Ptr<ITestNamed>> m_items;
};

// Gives the test type library registered for the current user, from bin/comkit-test.tlb beside the program.
HRESULT RegisterTestLibrary();

} // namespace test
