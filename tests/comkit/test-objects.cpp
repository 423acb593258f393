/*
 * Implements the objects that the tests call: a named object with two dual interfaces and an event
 * source, and a collection of such objects. Most methods run their body inside comkit::Return or
 * comkit::Guard, so an exception leaves them as an HRESULT. Late-bound calls on the named object
 * go through the Table overload for the interface in use, whereas the collection relies on the
 * type library that RegisterTestLibrary registers.
 */
#include "test-objects.h"

#include "comkit/bstr.h"
#include "comkit/enumerator.h"
#include "comkit/registration.h"

namespace test {

template <bool F>
BasicNamed<F>::BasicNamed(std::wstring name, LONG count) : m_name(std::move(name)), m_count(count)
{}

template <bool F>
BasicNamed<F>::~BasicNamed() = default;

template <bool F>
HRESULT BasicNamed<F>::get_Name(BSTR* value)
{
    return comkit::Return(value, [&] { return comkit::Bstr(m_name); });
}

// Copies the characters into m_name, so the BSTR stays the caller's. An allocation failure in the
// copy becomes E_OUTOFMEMORY.
template <bool F>
HRESULT BasicNamed<F>::put_Name(BSTR value)
{
    return comkit::Guard([&] { m_name = comkit::View(value); });
}

template <bool F>
HRESULT BasicNamed<F>::get_Count(LONG* value)
{
    return comkit::Return(value, [&] { return m_count; });
}

template <bool F>
HRESULT BasicNamed<F>::get_Ready(VARIANT_BOOL* value)
{
    return comkit::Return(value, [&] { return static_cast<VARIANT_BOOL>(m_count > 0 ? VARIANT_TRUE : VARIANT_FALSE); });
}

template <bool F>
HRESULT BasicNamed<F>::Join(BSTR text, LONG number, BSTR* joined)
{
    return comkit::Return(joined,
                          [&] { return comkit::Bstr(std::wstring(comkit::View(text)) + std::to_wstring(number)); });
}

// Leaves source and description as the thread's error information and returns the code, from which
// Invoke fills an EXCEPINFO.
template <bool F>
HRESULT BasicNamed<F>::Fail()
{
    return comkit::SetErrorInfo(E_ACCESSDENIED, L"test", L"refused on purpose");
}

template <bool F>
HRESULT BasicNamed<F>::get_Items(ITestItems** items)
{
    return comkit::Return(items, [&] {
        if (!m_items)
            throw comkit::Error(E_NOTIMPL);
        // The new Ptr adds a reference for the caller, so the collection stays alive even if
        // m_items is reset.
        return comkit::Ptr<ITestItems>(m_items.Get());
    });
}

template <bool F>
HRESULT BasicNamed<F>::Touch()
{
    ++m_touches;
    return S_OK;
}

template <bool F>
HRESULT BasicNamed<F>::get_Number(LONG* value)
{
    return comkit::Return(value, [&] { return m_count * 10; });
}

template <bool F>
HRESULT BasicNamed<F>::FirePing(LONG number)
{
    return m_events.Fire([&](ITestEvents* sink) { return sink->Ping(number); });
}

template <bool F>
const comkit::DispatchTable<BasicNamed<F>>& BasicNamed<F>::Table(comkit::For<ITestNamed>)
{
    using D = BasicNamed<F>;
    // Holds member ids and argument positions side by side: "Join" is member 5, "text" and
    // "number" its arguments 0 and 1. A new member needs an entry here and one in members.
    static constexpr comkit::DispatchName names[] = {
        {L"Name", 1}, {L"value", 0}, {L"get_Name", 1}, {L"put_Name", 1}, {L"Count", 2}, {L"Ready", 3},
        {L"Join", 5}, {L"text", 0},  {L"number", 1},   {L"Fail", 6},     {L"Items", 7}, {L"Touch", 8},
    };
    // Id 4 is left out, and the dispatch test relies on that gap to get DISP_E_MEMBERNOTFOUND.
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Property<D, 1, &D::get_Name, &D::put_Name>(),
        comkit::Member<D, 2, &D::get_Count>(),
        comkit::Member<D, 3, &D::get_Ready>(),
        comkit::Member<D, 5, &D::Join>(),
        comkit::Member<D, 6, &D::Fail>(),
        comkit::Member<D, 7, &D::get_Items>(),
        comkit::Member<D, 8, &D::Touch>(),
    };
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

template <bool F>
const comkit::DispatchTable<BasicNamed<F>>& BasicNamed<F>::Table(comkit::For<ITestOther>)
{
    using D = BasicNamed<F>;
    static constexpr comkit::DispatchName names[] = {{L"Number", 1}, {L"value", 0}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_Number>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

// The member bodies exist only in this source file, so both variants are instantiated here for the
// other files to link against.
template class BasicNamed<true>;
template class BasicNamed<false>;

HRESULT Items::get_Item(VARIANT index, ITestNamed** item)
{
    return comkit::Return(item, [&] {
        // Converting a copy lets an index such as the text "2" work and leaves the caller's
        // VARIANT alone.
        auto position = comkit::Variant::CopyOf(index);
        position.ChangeType(VT_I4);
        const LONG number = position.Get().lVal;
        // Positions count from 1: with two items, 1 and 2 give elements 0 and 1, while 0 and 3 are
        // refused with E_INVALIDARG.
        if (number < 1 || static_cast<std::size_t>(number) > m_items.size())
            throw comkit::Error(E_INVALIDARG);
        return m_items[number - 1];
    });
}

namespace {

// Feeds the enumerator from the live collection and keeps it alive by its own reference, even
// after the caller has released the collection.
struct ItemsSource {
    comkit::Ptr<Items> items;
    ULONG Count() const noexcept { return static_cast<ULONG>(items->m_items.size()); }
    // The index counts from 0 and must be below Count, as it is not checked here. The VARIANT owns
    // the reference that QueryInterface adds, and Clear gives it back.
    HRESULT Get(ULONG index, VARIANT* out) const noexcept
    {
        VariantInit(out);
        out->vt = VT_DISPATCH;
        return items->m_items[index]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out->pdispVal));
    }
    static void Clear(VARIANT& value) noexcept { VariantClear(&value); }
};

} // namespace

HRESULT Items::get__NewEnum(IUnknown** enumerator)
{
    return comkit::Return(enumerator, [&] {
        using Enum = comkit::Enumerator<IEnumVARIANT, VARIANT, ItemsSource>;
        return comkit::Ptr<IUnknown>(comkit::Make<Enum>(ItemsSource{comkit::Ptr<Items>(this)}).Get());
    });
}

HRESULT Items::get_Count(LONG* count)
{
    return comkit::Return(count, [&] { return static_cast<LONG>(m_items.size()); });
}

HRESULT RegisterTestLibrary()
{
    std::wstring path = comkit::ThisModulePath();
    // Cuts the path after its last separator, so the library is looked for beside this module.
    // Without a separator, npos + 1 wraps to 0 and only the bare file name remains.
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"comkit-test.tlb";
    comkit::Ptr<ITypeLib> library;
    // REGKIND_NONE loads the file without registering it, which leaves registration and its result
    // to the explicit call below.
    if (const HRESULT loaded = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()); FAILED(loaded))
        return loaded;
    return RegisterTypeLib(library.Get(), path.data(), nullptr);
}

} // namespace test
