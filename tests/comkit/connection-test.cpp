// Connection points, enumerators, registration rows and the owning types.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comkit/registration.h"
#include "comkit/safe-array.h"
#include "test-objects.h"

namespace {

using comkit::Bstr;
using comkit::Ptr;
using comkit::Variant;

// Every test joins the multithreaded apartment and leaves it again. A test's local pointers are
// destroyed when its body returns, before TearDown, so the object count must be back at zero
// there; a missed Release shows up as a failure.
class Com : public testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    void TearDown() override
    {
        EXPECT_EQ(comkit::Module::Objects(), 0) << "an object outlived its test";
        CoUninitialize();
    }
};

// Records each number before it runs the hook, so a call is counted even when the hook unadvises
// this very sink. The test chooses the result through m_answer.
class Sink : public comkit::Object<Sink, ITestEvents> {
public:
    HRESULT STDMETHODCALLTYPE Ping(LONG number) override
    {
        m_seen.push_back(number);
        if (m_onPing)
            m_onPing();
        return m_answer;
    }
    std::vector<LONG> m_seen;
    std::function<void()> m_onPing;
    HRESULT m_answer = S_OK;
};

// A failed lookup is reported without stopping the test, and the returned pointer may then be
// null.
Ptr<IConnectionPoint> PointOf(ITestNamed* object)
{
    Ptr<IConnectionPoint> point;
    EXPECT_EQ(Ptr<ITestNamed>(object).As<IConnectionPointContainer>()->FindConnectionPoint(__uuidof(ITestEvents),
                                                                                           point.Put()),
              S_OK);
    return point;
}

TEST_F(Com, AdvisedSinksAreCalledUntilTheyUnadvise)
{
    auto object = comkit::Make<test::Named>();
    auto point = PointOf(object.Get());
    auto first = comkit::Make<Sink>();
    auto second = comkit::Make<Sink>();
    DWORD firstCookie = 0;
    DWORD secondCookie = 0;
    ASSERT_EQ(point->Advise(static_cast<ITestEvents*>(first.Get()), &firstCookie), S_OK);
    ASSERT_EQ(point->Advise(static_cast<ITestEvents*>(second.Get()), &secondCookie), S_OK);
    EXPECT_NE(firstCookie, secondCookie);

    // The first sink unadvises itself during its call and fails it: the second is still called.
    first->m_answer = E_FAIL;
    // The hook changes the list of connections while FirePing is going through it. It captures by
    // reference, so point and firstCookie must live until the last ping.
    first->m_onPing = [&] { EXPECT_EQ(point->Unadvise(firstCookie), S_OK); };
    EXPECT_EQ(object->FirePing(1), S_OK) << "the result of the last sink";
    EXPECT_EQ(object->FirePing(2), S_OK);
    // The second ping no longer reaches the first sink, which saw only 1.
    EXPECT_EQ(first->m_seen, std::vector<LONG>{1});
    EXPECT_EQ(second->m_seen, (std::vector<LONG>{1, 2}));

    Ptr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
    CONNECTDATA data[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one is left, so the call answers S_FALSE and still delivers that one.
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, secondCookie);
    // The enumerator hands out a counted reference that the caller has to release; otherwise the
    // sink would outlive the test and fail TearDown.
    data[0].pUnk->Release();
    connections.Reset();

    EXPECT_EQ(point->Unadvise(secondCookie), S_OK);
    point.Reset();
}

TEST_F(Com, ConnectionPointsRefuseWhatTheyCannotTake)
{
    auto object = comkit::Make<test::Named>();
    auto container = Ptr<ITestNamed>(object.Get()).As<IConnectionPointContainer>();
    Ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(__uuidof(ITestOther), point.Put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(point);
    point = PointOf(object.Get());
    // Starts at a value other than 0, so the check below proves that a failed Advise clears the
    // cookie.
    DWORD cookie = 5;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    // An object that does not offer ITestEvents cannot be a sink for this point.
    auto notASink = comkit::Make<test::Named>();
    EXPECT_EQ(point->Advise(static_cast<ITestNamed*>(notASink.Get()), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);

    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, __uuidof(ITestEvents)));
    Ptr<IConnectionPointContainer> back;
    EXPECT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
    EXPECT_EQ(back, container);

    Ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Put()), S_OK);
    Ptr<IConnectionPoint> listed;
    // The count pointer may be null only when a single item is asked for. The next call finds the
    // end, as the object has one connection point.
    EXPECT_EQ(points->Next(1, listed.Put(), nullptr), S_OK);
    EXPECT_EQ(listed, point);
    EXPECT_EQ(points->Next(1, listed.Put(), nullptr), S_FALSE);
}

TEST_F(Com, AnEnumeratorKeepsAPositionAndSeesItemsAddedLater)
{
    auto items = comkit::Make<test::Items>();
    for (const wchar_t* name : {L"a", L"b"})
        items->Add(Ptr<ITestNamed>(comkit::Make<test::Named>(name).Get()));
    Ptr<IUnknown> unknown;
    ASSERT_EQ(items->get__NewEnum(unknown.Put()), S_OK);
    auto enumerator = unknown.As<IEnumVARIANT>();
    ASSERT_TRUE(enumerator);

    VARIANT values[3];
    ULONG fetched = 7;
    EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_POINTER);
    // With two items requested and no count pointer the caller could not learn how many arrived,
    // so this is refused. Neither refused call moves the position: a is still the first item read.
    EXPECT_EQ(enumerator->Next(2, values, nullptr), E_POINTER);
    EXPECT_EQ(enumerator->Next(1, values, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(values[0].vt, VT_DISPATCH);
    // Releases the reference to the object that the variant holds.
    VariantClear(&values[0]);

    Ptr<IEnumVARIANT> clone;
    // The clone starts at the original's position, just after a, and moves independently from then
    // on.
    ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
    items->Add(Ptr<ITestNamed>(comkit::Make<test::Named>(L"c").Get()));
    EXPECT_EQ(enumerator->Next(3, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u) << "b, and c added after the enumerator was made";
    for (ULONG n = 0; n < fetched; ++n)
        VariantClear(&values[n]);
    // Skips b and c, which shows that the clone also sees the item added after it was made.
    EXPECT_EQ(clone->Skip(2), S_OK);
    EXPECT_EQ(clone->Skip(1), S_FALSE) << "stops at the end";
    EXPECT_EQ(clone->Next(1, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    // From the beginning there are three items, and skipping exactly that many is still a full
    // success.
    EXPECT_EQ(clone->Skip(3), S_OK);
}

// Gives a marker text when the value is missing, is no string or does not fit, so an existing
// empty value can be told from an absent one.
std::wstring ReadText(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t text[512] = {};
    // The size is in bytes, not characters.
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

TEST(Registration, WritesOneSetOfRowsAndRemovesThemAgain)
{
    static constexpr CLSID clsid = {0x6f0c0c0a, 0x1d2b, 0x4e8a, {0x9b, 0x1e, 0x2f, 0x7a, 0x5c, 0x0d, 0x11, 0x77}};
    static constexpr GUID library = {0x6f0c0c0a, 0x1d2b, 0x4e8a, {0x9b, 0x1e, 0x2f, 0x7a, 0x5c, 0x0d, 0x11, 0x78}};
    const comkit::ClassRow row{&clsid, L"ComkitTest.Rows.1", L"ComkitTest.Rows", L"Rows Object", &library, L"both"};
    const std::wstring key = L"CLSID\\" + comkit::GuidText(clsid);
    ASSERT_EQ(comkit::RegisterServerClass(row, L"C:\\x\\server.dll"), S_OK);
    // The second registration must overwrite the first; the InprocServer32 row below expects the
    // path under y.
    ASSERT_EQ(comkit::RegisterServerClass(row, L"C:\\y\\server.dll"), S_OK);

    // A null name stands for the key's default value.
    const struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    } rows[] = {
        {L"ComkitTest.Rows.1", nullptr, L"Rows Object"},
        {L"ComkitTest.Rows.1\\CLSID", nullptr, comkit::GuidText(clsid)},
        {L"ComkitTest.Rows", nullptr, L"Rows Object"},
        {L"ComkitTest.Rows\\CLSID", nullptr, comkit::GuidText(clsid)},
        {L"ComkitTest.Rows\\CurVer", nullptr, L"ComkitTest.Rows.1"},
        {key, nullptr, L"Rows Object"},
        {key, L"AppID", L""},
        {key + L"\\ProgID", nullptr, L"ComkitTest.Rows.1"},
        {key + L"\\VersionIndependentProgID", nullptr, L"ComkitTest.Rows"},
        {key + L"\\InprocServer32", nullptr, L"C:\\y\\server.dll"},
        {key + L"\\InprocServer32", L"ThreadingModel", L"both"},
        {key + L"\\TypeLib", nullptr, comkit::GuidText(library)},
    };
    for (const auto& [at, name, value] : rows)
        EXPECT_EQ(ReadText(at, name), value) << comkit::ToUtf8(at);
    // This key is checked for existence only, as no value is expected in it.
    EXPECT_TRUE(KeyExists(key + L"\\Programmable"));

    ASSERT_EQ(comkit::UnregisterServerClass(row), S_OK);
    EXPECT_FALSE(KeyExists(key));
    EXPECT_FALSE(KeyExists(L"ComkitTest.Rows"));
    EXPECT_FALSE(KeyExists(L"ComkitTest.Rows.1"));
    // Removing the class must not take the shared parent key with it.
    EXPECT_TRUE(KeyExists(L"CLSID"));
    EXPECT_EQ(comkit::UnregisterServerClass(row), S_OK) << "rows that are gone are no failure";
}

TEST(OwningTypes, CopyWhatTheyHoldWhole)
{
    const wchar_t withNul[] = L"a\0b";
    // The explicit length carries the embedded NUL. A copy that stopped at the first NUL would
    // hold only one character.
    const Bstr original(std::wstring_view(withNul, 3));
    const Bstr copy = Bstr::Copy(original.Get());
    EXPECT_EQ(copy.View(), std::wstring_view(withNul, 3));
    EXPECT_TRUE(Bstr::Copy(nullptr).IsNull());
    EXPECT_EQ(Bstr::FromUtf8("gr\xC3\xBC\xC3\x9F").View(), L"gr\u00FC\u00DF");
    EXPECT_EQ(Bstr::FromUtf8("").View(), L"");
    // An empty text gives an empty string that is not null, whereas copying null stays null.
    EXPECT_FALSE(Bstr::FromUtf8("").IsNull());
    EXPECT_EQ(Bstr(L"\u00E9t\u00E9").ToUtf8(), "\xC3\xA9t\xC3\xA9");

    const std::wstring texts[] = {L"http://a/", L"", L"http://b/"};
    auto array = comkit::SafeArray::OfBstrs(texts);
    LONG low = -1;
    SafeArrayGetLBound(array.Get(), 1, &low);
    EXPECT_EQ(low, 0);
    // The empty element in the middle must keep its place rather than be dropped or end the list.
    EXPECT_EQ(comkit::SafeArray::Bstrs(array.Get()), (std::vector<std::wstring>{L"http://a/", L"", L"http://b/"}));
    EXPECT_THROW(comkit::SafeArray::Bstrs(nullptr), comkit::Error);

    auto number = Variant::Of(Bstr(L"12"));
    // The copy must own its string: converting number to 12 frees or replaces its text, and kept
    // still has to read as before.
    const auto kept = number;
    number.ChangeType(VT_I4);
    EXPECT_EQ(number.Get().lVal, 12);
    EXPECT_EQ(comkit::View(kept.Get().bstrVal), L"12");
    auto word = Variant::Of(Bstr(L"twelve"));
    EXPECT_THROW(word.ChangeType(VT_I4), comkit::Error);
    // A failed conversion leaves the variant with its old type.
    EXPECT_EQ(word.Type(), VT_BSTR);
}

} // namespace
