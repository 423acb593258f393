// The host's collections: filled through IOpenCollection, read by index, count, enumerator and dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apartments.h"
#include "com-fixture.h"
#include "comkit/registration.h"
#include "zebmm/com/open-collection.h"

namespace {

using comkit::Ptr;
using zebmm::com::CAlarmInputs;

// An alarm input as the collections see it: any object that answers IAlarmInput.
class Alarm : public comkit::Object<Alarm, comkit::NamedDispatch<Alarm, IAlarmInput>> {
public:
    static const comkit::DispatchTable<Alarm>& Table(comkit::For<IAlarmInput>)
    {
        static constexpr comkit::DispatchTable<Alarm> table{};
        return table;
    }
};

class Collections : public test::ComTest {
protected:
    void SetUp() override
    {
        test::ComTest::SetUp();
        m_alarms = comkit::Make<CAlarmInputs>();
        for (auto& alarm : m_items) {
            alarm = comkit::Make<Alarm>();
            ASSERT_EQ(m_alarms->AddItem(static_cast<IAlarmInput*>(alarm.Get())), S_OK);
        }
    }
    void TearDown() override
    {
        m_alarms.Reset();
        for (auto& alarm : m_items)
            alarm.Reset();
        test::ComTest::TearDown();
    }
    // The description of the thread's error information, or "none".
    static std::wstring TakeErrorDescription()
    {
        Ptr<IErrorInfo> info;
        if (GetErrorInfo(0, info.Put()) != S_OK || !info)
            return L"none";
        comkit::Bstr description;
        info->GetDescription(description.Put());
        return std::wstring(description.View());
    }

    Ptr<CAlarmInputs> m_alarms;
    Ptr<Alarm> m_items[2];
};

VARIANT Text(const wchar_t* text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    return value;
}

VARIANT Number(VARTYPE type, LONG number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    value.lVal = number;
    return value;
}

TEST_F(Collections, ItemConvertsItsIndexAndRefusesWhatIsOutOfRange)
{
    const std::wstring range = L"Value does not fall within the expected range: "
                               L"SUCCEEDED(varWrappeIndex.ChangeType(VT_UI4))";
    const struct {
        const char* what;
        VARIANT index;
        HRESULT code;
        int item; // 1-based, 0 for none
        std::wstring error;
    } cases[] = {
        {"a numeric text", Text(L"2"), S_OK, 2, L"none"},
        {"a number", Number(VT_I4, 1), S_OK, 1, L"none"},
        {"index 0", Number(VT_I4, 0), E_INVALIDARG, 0, L"none"},
        {"count + 1", Number(VT_I4, 3), E_INVALIDARG, 0, L"none"},
        {"2^31 and more", Number(VT_UI4, static_cast<LONG>(0x80000000u)), E_INVALIDARG, 0, L"none"},
        {"the text -1", Text(L"-1"), E_INVALIDARG, 0, range},
        {"a text that is no number", Text(L"two"), E_INVALIDARG, 0, range},
    };
    for (auto [what, index, code, item, error] : cases) {
        SetErrorInfo(0, nullptr);
        Ptr<IAlarmInput> got;
        EXPECT_EQ(m_alarms->get_Item(index, got.Put()), code) << what;
        EXPECT_EQ(got.Get(), item ? static_cast<IAlarmInput*>(m_items[item - 1].Get()) : nullptr) << what;
        EXPECT_EQ(TakeErrorDescription(), error) << what;
        VariantClear(&index);
    }
}

TEST_F(Collections, TheCreatorsSideChecksWhatItTakesAndTruncatesItsCount)
{
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(m_alarms->AddItem(nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), L"Invalid pointer: piItem");
    auto notAnAlarm = comkit::Make<test::Probe>();
    EXPECT_EQ(m_alarms->AddItem(notAnAlarm.Get()), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), L"Value does not fall within the expected range: spItem");
    LONG count = 0;
    EXPECT_EQ(m_alarms->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);

    Ptr<IDispatch> item;
    EXPECT_EQ(m_alarms->GetItem(2, item.Put()), S_OK);
    EXPECT_EQ(item.Get(), static_cast<IDispatch*>(m_items[1].Get()));
    EXPECT_EQ(m_alarms->GetItem(0, item.Put()), E_INVALIDARG);
    EXPECT_EQ(m_alarms->GetItem(3, item.Put()), E_INVALIDARG);

    const struct {
        const char* what;
        HRESULT code;
    } nulls[] = {
        {"get_Count", m_alarms->get_Count(nullptr)},
        {"GetCount", m_alarms->GetCount(nullptr)},
        {"get_Item", m_alarms->get_Item(Number(VT_I4, 1), nullptr)},
        {"GetItem", m_alarms->GetItem(1, nullptr)},
        {"get__NewEnum", m_alarms->get__NewEnum(nullptr)},
    };
    for (const auto& [what, code] : nulls)
        EXPECT_EQ(code, E_POINTER) << what;

    for (int n = 2; n < 40000; ++n)
        ASSERT_EQ(m_alarms->AddItem(static_cast<IAlarmInput*>(m_items[0].Get())), S_OK);
    SHORT shortCount = 0;
    EXPECT_EQ(m_alarms->GetCount(&shortCount), S_OK);
    EXPECT_EQ(shortCount, static_cast<SHORT>(40000));
}

TEST_F(Collections, EnumeratorsKeepTheirPlaceAndSeeLaterItems)
{
    auto empty = comkit::Make<CAlarmInputs>();
    Ptr<IUnknown> unknown;
    ASSERT_EQ(empty->get__NewEnum(unknown.Put()), S_OK);
    auto onEmpty = unknown.As<IEnumVARIANT>();
    VARIANT values[3];
    ULONG fetched = 7;
    EXPECT_EQ(onEmpty->Next(1, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(m_alarms->get__NewEnum(unknown.Put()), S_OK);
    auto enumerator = unknown.As<IEnumVARIANT>();
    ASSERT_EQ(enumerator->Next(1, values, &fetched), S_OK);
    EXPECT_EQ(values[0].vt, VT_DISPATCH);
    EXPECT_EQ(values[0].pdispVal, static_cast<IDispatch*>(m_items[0].Get()));
    VariantClear(&values[0]);
    Ptr<IEnumVARIANT> clone;
    ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
    auto later = comkit::Make<Alarm>();
    ASSERT_EQ(m_alarms->AddItem(static_cast<IAlarmInput*>(later.Get())), S_OK);
    EXPECT_EQ(clone->Next(3, values, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(values[1].pdispVal, static_cast<IDispatch*>(later.Get()));
    for (ULONG n = 0; n < fetched; ++n)
        VariantClear(&values[n]);
    EXPECT_EQ(enumerator->Skip(5), S_FALSE);
    EXPECT_EQ(enumerator->Next(2, values, nullptr), E_POINTER);
}

TEST_F(Collections, DispatchFollowsTheRegisteredLibraryAndAnswersItsInterfaces)
{
    Ptr<IAlarmInputs> alarms(m_alarms.Get());
    auto dispatch = alarms.As<IDispatch>();
    ASSERT_TRUE(dispatch);
    UINT infos = 9;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u); // not registered yet

    std::wstring path = comkit::ThisModulePath();
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"rvk.tlb";
    Ptr<ITypeLib> library;
    ASSERT_HRESULT_SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()));
    ASSERT_HRESULT_SUCCEEDED(RegisterTypeLib(library.Get(), path.data(), nullptr));

    ASSERT_EQ(dispatch->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
    OLECHAR* name = const_cast<OLECHAR*>(L"count");
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    VARIANT index = Text(L"2");
    DISPPARAMS params{&index, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, static_cast<IDispatch*>(m_items[1].Get()));
    VariantClear(&result);
    VariantClear(&index);
    library.Reset();
    UnRegisterTypeLib(LIBID_RVKLib, 1, 0, 0, SYS_WIN64);

    EXPECT_FALSE(alarms.As<IMarshal>());
    EXPECT_TRUE(alarms.As<IOpenCollection>());
    EXPECT_TRUE(alarms.As<IProvideClassInfo>());
    auto safety = alarms.As<IObjectSafety>();
    ASSERT_TRUE(safety);
    DWORD supported = 0, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(alarms.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IAlarmInputs), S_OK);
}

} // namespace
