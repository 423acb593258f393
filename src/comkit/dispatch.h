// IDispatch for dual interfaces, in two kinds. NamedDispatch answers from a table that the class writes: names to
// DISPIDs, DISPIDs to its own methods. TypeLibDispatch follows the interface's type information in a type library
// registered on the machine. Each dual interface of a class is one such base, with an IDispatch of its own, so the
// same DISPID may mean different members on two interfaces of one object. Any thread; neither kind holds state.
//
//     static const comkit::DispatchTable<Filter>& Table(comkit::For<IRawEventFilter>)
//     {
//         static constexpr comkit::DispatchName names[] = {{L"Filter", 1}, {L"ppFilter", 0}, {L"get_Filter", 1}};
//         static constexpr comkit::DispatchMember<Filter> members[] = {
//             comkit::Property<Filter, 1, &Filter::get_Filter, &Filter::put_Filter>()};
//         static constexpr comkit::DispatchTable<Filter> table{names, members};
//         return table;
//     }
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <algorithm>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "comkit/object.h"
#include "comkit/variant.h"

namespace comkit {

template <class Interface>
struct For {};

struct DispatchName {
    const wchar_t* name;
    DISPID id;
};

// One way to invoke a member: its number of arguments and the function that converts them, calls and stores the result.
template <class D>
struct DispatchForm {
    using Invoker = HRESULT (*)(D& object, const DISPPARAMS& params, Variant& result, UINT* argError);
    Invoker invoke = nullptr;
    UINT arguments = 0;
};

// A member has one form (a method, a read-only or a write-only property) or two (a property with get and put).
template <class D>
struct DispatchMember {
    DISPID id;
    DispatchForm<D> get; // a method's only form is here too
    DispatchForm<D> put;
};

template <class D>
struct DispatchTable {
    std::span<const DispatchName> names;
    std::span<const DispatchMember<D>> members;
};

// Matches a name of a table against a requested one without regard to ASCII case.
bool SameName(const wchar_t* a, const wchar_t* b) noexcept;

// Fills an EXCEPINFO from the calling thread's error information, with the failure as its status code.
void FillExcepInfo(EXCEPINFO* info, HRESULT code) noexcept;

namespace detail {

template <class T>
struct InArg;

template <VARTYPE Type, class T, auto Field>
struct ScalarIn {
    static constexpr VARTYPE type = Type;
    static T Value(Variant& v) noexcept { return const_cast<VARIANT&>(v.Get()).*Field; }
};

template <>
struct InArg<BSTR> : ScalarIn<VT_BSTR, BSTR, &VARIANT::bstrVal> {};
template <>
struct InArg<LONG> : ScalarIn<VT_I4, LONG, &VARIANT::lVal> {};
template <>
struct InArg<ULONG> : ScalarIn<VT_UI4, ULONG, &VARIANT::ulVal> {};
template <>
struct InArg<VARIANT_BOOL> : ScalarIn<VT_BOOL, VARIANT_BOOL, &VARIANT::boolVal> {};
template <>
struct InArg<DOUBLE> : ScalarIn<VT_R8, DOUBLE, &VARIANT::dblVal> {};
template <>
struct InArg<FLOAT> : ScalarIn<VT_R4, FLOAT, &VARIANT::fltVal> {};
template <>
struct InArg<IUnknown*> : ScalarIn<VT_UNKNOWN, IUnknown*, &VARIANT::punkVal> {};
template <>
struct InArg<IDispatch*> : ScalarIn<VT_DISPATCH, IDispatch*, &VARIANT::pdispVal> {};
template <>
struct InArg<VARIANT> {
    static constexpr VARTYPE type = VT_EMPTY; // taken as it comes
    static VARIANT Value(Variant& v) noexcept { return v.Get(); }
};

template <class T>
concept InArgument = requires
{
    InArg<T>::type;
};

template <class T>
struct OutArg : std::false_type {};
template <>
struct OutArg<BSTR*> : std::true_type {
    static Variant Take(BSTR value) noexcept { return Variant::Of(Bstr::Adopt(value)); }
};
template <>
struct OutArg<LONG*> : std::true_type {
    static Variant Take(LONG value) noexcept { return Variant::OfI4(value); }
};
template <>
struct OutArg<VARIANT_BOOL*> : std::true_type {
    static Variant Take(VARIANT_BOOL value) noexcept { return Variant::OfBool(value != VARIANT_FALSE); }
};
template <>
struct OutArg<DOUBLE*> : std::true_type {
    static Variant Take(DOUBLE value) noexcept
    {
        Variant v;
        v.Put()->vt = VT_R8;
        const_cast<VARIANT&>(v.Get()).dblVal = value;
        return v;
    }
};
template <>
struct OutArg<VARIANT*> : std::true_type {
    static Variant Take(VARIANT value) noexcept
    {
        Variant v;
        *v.Put() = value;
        return v;
    }
};
template <class I>
requires std::is_base_of_v<IUnknown, I>
struct OutArg<I**> : std::true_type {
    // Interfaces derived from IDispatch travel as VT_DISPATCH, the others as VT_UNKNOWN; the reference is taken over.
    static Variant Take(I* value) noexcept
    {
        Variant v;
        VARIANT* raw = v.Put();
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            raw->vt = VT_DISPATCH;
            raw->pdispVal = value;
        } else {
            raw->vt = VT_UNKNOWN;
            raw->punkVal = value;
        }
        return v;
    }
};

template <class T>
struct Pointee;
template <class T>
struct Pointee<T*> {
    using type = T;
};

template <class F>
struct Signature;
template <class C, class... P>
struct Signature<HRESULT (C::*)(P...)> {
    using Class = C;
    using Params = std::tuple<P...>;
};
template <class C, class... P>
struct Signature<HRESULT (C::*)(P...) noexcept> : Signature<HRESULT (C::*)(P...)> {};

template <class Tuple, std::size_t... I>
auto Front(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, Tuple>...>;

// Converts a copy of argument `index` (in calling order) to the parameter's type; the caller's VARIANT is not touched.
template <class T>
HRESULT Convert(const DISPPARAMS& params, UINT index, Variant& holder, UINT* argError) noexcept
{
    const UINT slot = params.cArgs - 1 - index; // arguments come in reverse order
    try {
        holder = Variant::CopyOf(params.rgvarg[slot]);
    } catch (...) {
        return CurrentExceptionCode();
    }
    if constexpr (InArg<T>::type != VT_EMPTY) {
        if (FAILED(holder.TryChangeType(InArg<T>::type))) {
            if (argError)
                *argError = slot;
            return DISP_E_TYPEMISMATCH;
        }
    }
    return S_OK;
}

template <auto F, class D, class Ins, class Out, std::size_t... I>
HRESULT InvokeWith(D& object, const DISPPARAMS& params, Variant& result, UINT* argError, std::index_sequence<I...>)
{
    using C = typename Signature<decltype(F)>::Class;
    (void)params;
    (void)argError;
    Variant holders[sizeof...(I) + 1];
    HRESULT converted = S_OK;
    (void)(... && ((converted = Convert<std::tuple_element_t<I, Ins>>(params, I, holders[I], argError)) >= 0));
    if (FAILED(converted))
        return converted;
    auto& target = static_cast<C&>(object);
    if constexpr (std::is_void_v<Out>) {
        return (target.*F)(InArg<std::tuple_element_t<I, Ins>>::Value(holders[I])...);
    } else {
        typename Pointee<Out>::type value{};
        const HRESULT code = (target.*F)(InArg<std::tuple_element_t<I, Ins>>::Value(holders[I])..., &value);
        result = OutArg<Out>::Take(value); // kept also when the member failed
        return code;
    }
}

template <class Params>
constexpr bool EndsWithOut()
{
    constexpr std::size_t count = std::tuple_size_v<Params>;
    if constexpr (count == 0)
        return false;
    else
        return OutArg<std::tuple_element_t<count - 1, Params>>::value;
}

template <auto F, class D>
constexpr DispatchForm<D> FormOf()
{
    using Params = typename Signature<decltype(F)>::Params;
    constexpr std::size_t count = std::tuple_size_v<Params>;
    if constexpr (EndsWithOut<Params>()) {
        using Ins = decltype(Front<Params>(std::make_index_sequence<count - 1>()));
        return {[](D& object, const DISPPARAMS& params, Variant& result, UINT* argError) {
                    return InvokeWith<F, D, Ins, std::tuple_element_t<count - 1, Params>>(
                        object, params, result, argError, std::make_index_sequence<count - 1>());
                },
                static_cast<UINT>(count - 1)};
    } else {
        return {[](D& object, const DISPPARAMS& params, Variant& result, UINT* argError) {
                    return InvokeWith<F, D, Params, void>(object, params, result, argError,
                                                          std::make_index_sequence<count>());
                },
                static_cast<UINT>(count)};
    }
}

template <class D>
HRESULT InvokeTable(D& object, const DispatchTable<D>& table, DISPID id, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept;

} // namespace detail

// A method, or a read-only property: the member's in-parameters are its arguments, a final out-parameter its result.
template <class D, DISPID Id, auto Get>
constexpr DispatchMember<D> Member()
{
    return {Id, detail::FormOf<Get, D>(), {}};
}

// A property that can be read and written.
template <class D, DISPID Id, auto Get, auto Put>
constexpr DispatchMember<D> Property()
{
    return {Id, detail::FormOf<Get, D>(), detail::FormOf<Put, D>()};
}

// A dual interface whose IDispatch answers from the class's table: static const DispatchTable<D>& Table(For<I>).
template <class D, class I, class... Ancestors>
class NamedDispatch : public I {
public:
    using ComkitIds = Ids<I, Ancestors..., IDispatch>;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0; // the module carries no type library
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        return index == 0 ? TYPE_E_CANTLOADLIBRARY : DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count > 0 && (!names || !ids))
            return E_POINTER;
        const auto& table = D::Table(For<I>());
        for (UINT n = 0; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            const DispatchName* found = nullptr;
            for (const auto& entry : table.names) {
                if (names[n] && SameName(entry.name, names[n])) {
                    found = &entry;
                    break;
                }
            }
            if (!found)
                return DISP_E_UNKNOWNNAME;
            ids[n] = found->id;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override
    {
        return detail::InvokeTable(static_cast<D&>(*this), D::Table(For<I>()), id, flags, params, result, exception,
                                   argError);
    }
};

// The type information of interface I in the type library Library (a type with Id(), major and minor), loaded from
// the registry on each call; oleaut32 keeps loaded libraries in its own cache.
template <class Library, class I>
HRESULT LoadTypeInfo(ITypeInfo** info) noexcept
{
    *info = nullptr;
    Ptr<ITypeLib> library;
    const HRESULT loaded = LoadRegTypeLib(Library::Id(), Library::major, Library::minor, 0, library.Put());
    if (FAILED(loaded))
        return loaded;
    return library->GetTypeInfoOfGuid(__uuidof(I), info);
}

// A dual interface whose IDispatch follows the registered type library. Without the library every call but
// GetTypeInfoCount fails with the load's HRESULT.
template <class Library, class I, class... Ancestors>
class TypeLibDispatch : public I {
public:
    using ComkitIds = Ids<I, Ancestors..., IDispatch>;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        Ptr<ITypeInfo> info;
        *count = SUCCEEDED((LoadTypeInfo<Library, I>(info.Put()))) ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return LoadTypeInfo<Library, I>(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        Ptr<ITypeInfo> info;
        if (const HRESULT loaded = LoadTypeInfo<Library, I>(info.Put()); FAILED(loaded))
            return loaded;
        return info->GetIDsOfNames(names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override
    {
        if (result)
            VariantInit(result);
        Ptr<ITypeInfo> info;
        if (const HRESULT loaded = LoadTypeInfo<Library, I>(info.Put()); FAILED(loaded))
            return loaded;
        Variant own;
        VARIANT* target = result ? result : own.Put(); // a result that nobody asked for is freed here
        return info->Invoke(static_cast<I*>(this), id, flags, params, target, exception, argError);
    }
};

namespace detail {

template <class D>
UINT MostArguments(const DispatchTable<D>& table) noexcept
{
    UINT most = 0;
    for (const auto& member : table.members)
        most = std::max({most, member.get.arguments, member.put.arguments});
    return most;
}

template <class D>
HRESULT InvokeTable(D& object, const DispatchTable<D>& table, DISPID id, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept
{
    if (result)
        VariantInit(result);
    if (!params)
        return DISP_E_BADVARTYPE;
    if (params->cArgs > MostArguments(table))
        return DISP_E_BADPARAMCOUNT;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_POINTER;
    if (params->cNamedArgs > 0) {
        if (!params->rgdispidNamedArgs)
            return E_POINTER;
        for (UINT n = 0; n < params->cNamedArgs; ++n) {
            const DISPID named = params->rgdispidNamedArgs[n];
            const bool accepted =
                n == 0 ? named == DISPID_PROPERTYPUT : named >= 0 && static_cast<UINT>(named) < params->cArgs;
            if (!accepted) {
                if (argError)
                    *argError = n;
                return DISP_E_PARAMNOTFOUND;
            }
        }
    }
    const DispatchMember<D>* member = nullptr;
    for (const auto& entry : table.members) {
        if (entry.id == id) {
            member = &entry;
            break;
        }
    }
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    const DispatchForm<D>* form = &member->get;
    if (member->get.invoke && member->put.invoke) {
        if (flags & DISPATCH_PROPERTYGET)
            form = &member->get;
        else if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            form = &member->put;
        else
            return DISP_E_MEMBERNOTFOUND;
    } else if (!member->get.invoke) {
        form = &member->put;
    }
    if (params->cArgs != form->arguments)
        return DISP_E_BADPARAMCOUNT;

    Variant value;
    HRESULT code = S_OK;
    try {
        code = form->invoke(object, *params, value, argError);
    } catch (...) {
        code = CurrentExceptionCode();
    }
    if (result)
        std::move(value).DetachTo(result); // without a result VARIANT, the value is freed here
    if (FAILED(code) && code != DISP_E_TYPEMISMATCH && exception) {
        FillExcepInfo(exception, code);
        return DISP_E_EXCEPTION;
    }
    return code;
}

} // namespace detail

} // namespace comkit
