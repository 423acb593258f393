// Both kinds of IDispatch: by the class's own tables and through a registered type library.
#include <gtest/gtest.h>

#include <vector>

#include "comkit/bstr.h"
#include "test-objects.h"

namespace {

using comkit::Bstr;
using comkit::Ptr;
using comkit::Variant;

// Each test gets a fresh object in the multithreaded apartment, made with the name "cam" and the
// count 3. The results "cam", 3 and 30 that the tests expect all derive from these two values.
class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_object = comkit::Make<test::Named>(L"cam", 3);
        m_named = Ptr<ITestNamed>(m_object.Get());
    }
    void TearDown() override
    {
        // Both pointers hold a reference to the same object, so both go before the live objects
        // are counted, and the count is read before COM is shut down.
        m_named.Reset();
        m_object.Reset();
        EXPECT_EQ(comkit::Module::Objects(), 0);
        CoUninitialize();
    }

    // Invokes on the ITestNamed dispatch with the arguments in calling order.
    HRESULT Call(DISPID id, WORD flags, std::vector<Variant> args, Variant* result = nullptr,
                 EXCEPINFO* exception = nullptr, UINT* argError = nullptr, std::vector<DISPID> named = {})
    {
        // DISPPARAMS takes the last argument first, so a call with ("cam", 7) is sent as [7,
        // "cam"]. The entries are plain VARIANT copies that own nothing: args keeps the strings
        // and interfaces alive until Invoke has returned.
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            reversed.push_back(it->Get());
        DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                          static_cast<UINT>(named.size())};
        return m_named->Invoke(id, IID_NULL, 0, flags, &params, result ? result->Put() : nullptr, exception, argError);
    }

    comkit::Ptr<test::Named> m_object;
    Ptr<ITestNamed> m_named;
};

// Folds both outcomes into one number, the id on success and the failure code otherwise, so that a
// table can list either as the expected value. The starting value -100 is no expected id, so a
// call that reports success without writing an id is noticed.
DISPID IdOf(IDispatch* dispatch, const wchar_t* name)
{
    DISPID id = -100;
    auto* text = const_cast<LPOLESTR>(name);
    const HRESULT code = dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id);
    return FAILED(code) ? code : id;
}

// Member names map to member ids, argument names to their zero-based position. On ITestNamed both
// "Name" and "number" give 1, the first as the id of a member and the second as the second
// argument of Join. On ITestOther "Number" is a member.
TEST_F(Dispatch, NamesMapToTheirIdsOnTheirOwnInterfaceWithoutRegardToCase)
{
    auto other = m_named.As<ITestOther>();
    const struct {
        IDispatch* on;
        const wchar_t* name;
        DISPID id;
    } cases[] = {
        {m_named.Get(), L"Name", 1},
        {m_named.Get(), L"GET_NAME", 1},
        {m_named.Get(), L"join", 5},
        {m_named.Get(), L"number", 1},
        {m_named.Get(), L"value", 0},
        {other.Get(), L"Number", 1},
        {m_named.Get(), L"Nam", DISP_E_UNKNOWNNAME},
        {other.Get(), L"Name", DISP_E_UNKNOWNNAME},
    };
    for (const auto& [on, name, id] : cases)
        EXPECT_EQ(IdOf(on, name), id) << static_cast<const void*>(on) << " " << comkit::ToUtf8(name);

    UINT count = 9;
    EXPECT_EQ(m_named->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // The pointer starts out non-null, so the null check below proves that the refused call
    // cleared it. Index 1 is out of range in itself, while index 0 fails because these tables
    // offer no type information.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(m_named->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(FAILED(m_named->GetTypeInfo(0, 0, &info)));
}

// Id 1 exists on both interfaces: it is the name on ITestNamed and ten times the count, 30, on
// ITestOther. A lookup that mixed up the two tables would return the wrong type here.
TEST_F(Dispatch, EachDualInterfaceInvokesItsOwnMembers)
{
    auto other = m_named.As<ITestOther>();
    DISPPARAMS none{};
    Variant onNamed;
    Variant onOther;
    ASSERT_EQ(m_named->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, onNamed.Put(), nullptr, nullptr), S_OK);
    ASSERT_EQ(other->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, onOther.Put(), nullptr, nullptr), S_OK);
    ASSERT_EQ(onNamed.Type(), VT_BSTR);
    EXPECT_EQ(comkit::View(onNamed.Get().bstrVal), L"cam");
    ASSERT_EQ(onOther.Type(), VT_I4);
    EXPECT_EQ(onOther.Get().lVal, 30);
}

TEST_F(Dispatch, ConvertsCopiesOfTheArgumentsToTheMembersTypes)
{
    Variant result;
    auto number = Variant::OfI4(7);
    ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant::Of(Bstr(L"cam")), number}, &result), S_OK);
    EXPECT_EQ(comkit::View(result.Get().bstrVal), L"cam7");

    // Both arguments have the other one's type: 12 becomes the text "12" and "8" the number 8,
    // which Join puts together as "128".
    ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant::OfI4(12), Variant::Of(Bstr(L"8"))}, &result), S_OK);
    EXPECT_EQ(comkit::View(result.Get().bstrVal), L"128");

    // A put converts too, and leaves the caller's VARIANT as it was.
    auto value = Variant::OfI4(42);
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT. The put_Name
    // method takes a BSTR, so the number 42 reaches it as the text "42".
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYPUT, {value}, nullptr, nullptr, nullptr, {DISPID_PROPERTYPUT}), S_OK);
    EXPECT_EQ(m_object->m_name, L"42");
    EXPECT_EQ(value.Type(), VT_I4);
}

TEST_F(Dispatch, RefusesWhatDoesNotFitWithItsHresult)
{
    const auto text = [](const wchar_t* t) { return Variant::Of(Bstr(t)); };
    const struct {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<Variant> args;
        std::vector<DISPID> named;
        HRESULT code;
    } cases[] = {
        {"unknown member", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND},
        {"a gap in the ids", 4, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND},
        {"too few arguments", 5, DISPATCH_METHOD, {text(L"a")}, {}, DISP_E_BADPARAMCOUNT},
        {"more than any member takes",
         5,
         DISPATCH_METHOD,
         {text(L"a"), text(L"1"), text(L"2")},
         {},
         DISP_E_BADPARAMCOUNT},
        {"an argument to a getter", 2, DISPATCH_PROPERTYGET, {text(L"a")}, {}, DISP_E_BADPARAMCOUNT},
        {"a text that is no number", 5, DISPATCH_METHOD, {text(L"a"), text(L"x")}, {}, DISP_E_TYPEMISMATCH},
        {"neither get nor put of a property", 1, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND},
        {"a named argument that is no put", 1, DISPATCH_PROPERTYPUT, {text(L"a")}, {7}, DISP_E_PARAMNOTFOUND},
    };
    for (const auto& c : cases) {
        // The result starts as a number and argError as 99, so a refused call has to empty the
        // result for the VT_EMPTY check to hold.
        Variant result = Variant::OfI4(5);
        UINT argError = 99;
        EXPECT_EQ(Call(c.id, c.flags, c.args, &result, nullptr, &argError, c.named), c.code) << c.what;
        EXPECT_EQ(result.Type(), VT_EMPTY) << c.what;
    }
    UINT argError = 99;
    Call(5, DISPATCH_METHOD, {text(L"a"), text(L"x")}, nullptr, nullptr, &argError);
    EXPECT_EQ(argError, 0u) << "the number is the last argument, first in the array";
    // Absent DISPPARAMS are answered with an error code of their own, not treated as an empty
    // argument list.
    EXPECT_EQ(m_named->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADVARTYPE);
}

// Ids 2, 3 and 8 have a single method behind them, so it runs whatever the flags say. Id 1 has a
// getter and a setter and needs the flags to choose; with get and method both set, the getter runs
// and returns "cam".
TEST_F(Dispatch, ASingleFormIgnoresTheFlagsAndAPropertyGetWinsOverPut)
{
    Variant result;
    ASSERT_EQ(Call(2, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result.Get().lVal, 3);
    ASSERT_EQ(Call(3, DISPATCH_PROPERTYPUT, {}, &result), S_OK) << "a read-only property read with put";
    EXPECT_EQ(result.Type(), VT_BOOL);
    EXPECT_EQ(result.Get().boolVal, VARIANT_TRUE);
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(comkit::View(result.Get().bstrVal), L"cam");
    ASSERT_EQ(Call(8, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(m_object->m_touches, 1);
}

// Fail sets error information and returns E_ACCESSDENIED. Given an EXCEPINFO, Invoke moves that
// code into scode, adds the texts and returns DISP_E_EXCEPTION; without one, the member's own code
// comes back directly.
TEST_F(Dispatch, AFailedMemberIsAnExceptionOnlyWhenThereIsAnExcepInfo)
{
    EXCEPINFO info{};
    EXPECT_EQ(Call(6, DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_ACCESSDENIED);
    EXPECT_EQ(comkit::View(info.bstrDescription), L"refused on purpose");
    EXPECT_EQ(comkit::View(info.bstrSource), L"test");
    // The strings in a filled EXCEPINFO belong to the caller. SysFreeString accepts null, so the
    // help file needs no check although Fail sets none.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    EXPECT_EQ(Call(6, DISPATCH_METHOD, {}), E_ACCESSDENIED);
}

TEST_F(Dispatch, AResultThatNobodyAskedForIsFreed)
{
    // Without a collection get_Items fails with E_NOTIMPL, and there would be no returned
    // interface to release.
    m_object->m_items = comkit::Make<test::Items>();
    ASSERT_EQ(Call(7, DISPATCH_PROPERTYGET, {}), S_OK);
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET, {}), S_OK);
    // TearDown finds the collection gone with its owner only if the call above released its result.
    m_object->m_items.Reset();
}

// Names a library that no test registers, so loading it fails and the error path of
// TypeLibDispatch runs.
struct MissingLibrary {
    static const GUID& Id()
    {
        static constexpr GUID id = {0x6f0c0c0a, 0x1d2b, 0x4e8a, {0x9b, 0x1e, 0x2f, 0x7a, 0x5c, 0x0d, 0x11, 0xff}};
        return id;
    }
    static constexpr WORD major = 1;
    static constexpr WORD minor = 0;
};

// Its get_Count would succeed with 1, so a failing Invoke on id 1 shows that the call was stopped
// at the missing library and never reached the method.
class Unlisted : public comkit::Object<Unlisted, comkit::TypeLibDispatch<MissingLibrary, ITestItems>> {
public:
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT, ITestNamed**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        return comkit::Return(count, [] { return 1L; });
    }
};

TEST_F(Dispatch, TheTypeLibraryKindFollowsTheRegisteredLibraryAndFailsWithoutIt)
{
    // Items resolves names and calls through the registered library, so registration has to
    // succeed before the first dispatch call on it.
    ASSERT_HRESULT_SUCCEEDED(test::RegisterTestLibrary());
    auto items = comkit::Make<test::Items>();
    items->Add(m_named);
    UINT count = 0;
    EXPECT_EQ(items->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(IdOf(items.Get(), L"count"), 1);
    DISPPARAMS none{};
    Variant result;
    ASSERT_EQ(items->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(result.Get().lVal, 1);

    auto unlisted = comkit::Make<Unlisted>();
    EXPECT_EQ(unlisted->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // The result still holds the 1 read from Items, so VT_EMPTY afterwards shows that no stale
    // value survives the failed call.
    EXPECT_TRUE(FAILED(unlisted->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr)));
    EXPECT_EQ(result.Type(), VT_EMPTY);
    EXPECT_TRUE(FAILED(IdOf(unlisted.Get(), L"Count")));
}

} // namespace
