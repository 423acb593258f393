// The object root, creation, aggregation, the marshaler choice, weak references and the guard.
#include <gtest/gtest.h>

#include <thread>

#include "comkit/class-factory.h"
#include "test-objects.h"

namespace {

using comkit::Ptr;

// A test's local pointers are destroyed before TearDown runs, so an object still counted there has
// a reference that was not released.
class Objects : public testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    void TearDown() override
    {
        EXPECT_EQ(comkit::Module::Objects(), 0) << "an object outlived its test";
        CoUninitialize();
    }
};

// Returns the IUnknown pointer that COM uses as an object's identity. Its reference is already
// given back, so the result serves for comparison only while the caller holds the object by
// another pointer.
template <class I>
IUnknown* IdentityOf(I* object)
{
    IUnknown* identity = nullptr;
    EXPECT_HRESULT_SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    identity->Release();
    return identity;
}

TEST_F(Objects, QueryInterfaceKeepsIdentityAndAnswersEachListedInterface)
{
    auto object = comkit::Make<test::Named>(L"a", 1);
    Ptr<ITestNamed> named(object.Get());
    auto other = named.As<ITestOther>();
    auto dispatch = named.As<IDispatch>();
    auto errors = named.As<ISupportErrorInfo>();
    auto container = named.As<IConnectionPointContainer>();
    ASSERT_TRUE(other && dispatch && errors && container);
    EXPECT_EQ(IdentityOf(named.Get()), IdentityOf(other.Get()));
    EXPECT_EQ(IdentityOf(named.Get()), IdentityOf(container.Get()));
    // Both dual interfaces derive from IDispatch, so the object contains two of them and
    // QueryInterface has to settle on one.
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(named.Get())) << "IDispatch is the first dual";
    EXPECT_EQ(other.As<ITestNamed>(), named);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(__uuidof(ITestNamed)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(__uuidof(ITestOther)), S_FALSE);

    // Starts non-null to show that a refused QueryInterface also clears the out pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(named->QueryInterface(__uuidof(ITestItems), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(named->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(Objects, TheFreeThreadedMarshalerIsAChoiceOfTheClass)
{
    Ptr<ITestNamed> free(comkit::Make<test::Named>().Get());
    Ptr<ITestNamed> plain(comkit::Make<test::ApartmentNamed>().Get());
    EXPECT_TRUE(free.As<IMarshal>());
    EXPECT_FALSE(plain.As<IMarshal>());

    // Marshalled to another apartment, the free-threaded object arrives as itself, not as a proxy.
    Ptr<IStream> stream;
    // The stream carries a marshalled reference to the object. Detach hands the stream over to the
    // thread, because CoGetInterfaceAndReleaseStream releases it and the Ptr must not do so again.
    ASSERT_HRESULT_SUCCEEDED(CoMarshalInterThreadInterfaceInStream(__uuidof(ITestNamed), free.Get(), stream.Put()));
    ITestNamed* arrived = nullptr;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoGetInterfaceAndReleaseStream(stream.Detach(), __uuidof(ITestNamed), reinterpret_cast<void**>(&arrived));
        CoUninitialize();
    }).join();
    // Equal addresses mean that the other apartment got the object itself. It is a counted
    // reference, hence the Release below, and it stays null if unmarshalling failed.
    EXPECT_EQ(arrived, free.Get());
    if (arrived)
        arrived->Release();

    // Its marshaler is the system's free-threaded one, which does that for any apartment of the process.
    const auto marshal = free.As<IMarshal>();
    ASSERT_TRUE(marshal);
    CLSID unmarshaler{};
    ASSERT_HRESULT_SUCCEEDED(marshal->GetUnmarshalClass(__uuidof(ITestNamed), free.Get(), MSHCTX_INPROC, nullptr,
                                                        MSHLFLAGS_NORMAL, &unmarshaler));
    // {0000033A-0000-0000-C000-000000000046}, the class of the system's free-threaded marshaler
    constexpr CLSID freeThreadedUnmarshaler = {0x0000033a, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualCLSID(unmarshaler, freeThreadedUnmarshaler));
}

// An outer object that aggregates a test object and answers ITestNamed through it.
class Outer final : public IUnknown {
public:
    // Only IUnknown is answered by the outer object, which gives the pair one identity. Every
    // other interface comes from the inner object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    // Reaching zero deletes nothing, since the test keeps this object on the stack. The count
    // starts at 1 for the test itself.
    ULONG STDMETHODCALLTYPE Release() override { return --m_count; }

    ULONG m_count = 1;
    // Holds the inner object's own IUnknown, whose references do not count on the outer object;
    // the interfaces obtained through it do.
    Ptr<IUnknown> m_inner;
};

TEST_F(Objects, AnAggregatedObjectTakesTheOuterIdentityAndCount)
{
    auto factory = comkit::Make<comkit::ClassFactory<test::Named>>();
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    // An aggregated object may be created only through IUnknown, as the outer object needs the
    // inner one's own IUnknown to control its lifetime. Asking for ITestNamed is refused and
    // clears the out pointer.
    EXPECT_EQ(factory->CreateInstance(&outer, __uuidof(ITestNamed), &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ASSERT_HRESULT_SUCCEEDED(factory->CreateInstance(&outer, IID_IUnknown, outer.m_inner.PutVoid()));

    ITestNamed* named = nullptr;
    ASSERT_HRESULT_SUCCEEDED(outer.QueryInterface(__uuidof(ITestNamed), reinterpret_cast<void**>(&named)));
    EXPECT_EQ(outer.m_count, 2u) << "the inner object counts on the outer one";
    EXPECT_EQ(IdentityOf(named), &outer);
    // The temporary Ptr takes a reference of its own, so named still needs its Release. The outer
    // count is 2 with named, 3 with other, and returns to 1 once both are released.
    auto other = Ptr<ITestNamed>(named).As<ITestOther>();
    EXPECT_EQ(IdentityOf(other.Get()), &outer);
    other.Reset();
    named->Release();
    EXPECT_EQ(outer.m_count, 1u);

    Ptr<ITestNamed> plain;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateInstance(nullptr, __uuidof(ITestNamed), plain.PutVoid()));
    EXPECT_NE(IdentityOf(plain.Get()), &outer);
    EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(ITestNamed), nullptr), E_POINTER);
    // The inner object refers to the outer one without counting it, so it is released while the
    // outer one is still whole.
    outer.m_inner.Reset();
}

// Records what a weak reference gives while the object goes.
class Dying : public comkit::Object<Dying, ITestEvents> {
public:
    // By now the count has reached zero, so Lock has to come back empty; a pointer given out here
    // would refer to an object that is being destroyed.
    ~Dying()
    {
        if (m_seen)
            *m_seen = static_cast<bool>(m_self.Lock());
    }
    HRESULT STDMETHODCALLTYPE Ping(LONG) override { return S_OK; }

    comkit::Weak<Dying> m_self;
    bool* m_seen = nullptr;
};

TEST_F(Objects, AWeakReferenceGivesTheObjectOnlyWhileItIsCounted)
{
    // Starts as true, so the final false proves both that the destructor ran and that its Lock
    // failed.
    bool seenInFinalRelease = true;
    auto object = comkit::Make<Dying>();
    object->m_self = comkit::Weak<Dying>(object.Get());
    object->m_seen = &seenInFinalRelease;
    const comkit::Weak<Dying> weak(object.Get());
    {
        // The block ends this strong reference, which makes the Reset below the last release. The
        // weak reference outlives the object and must still answer, with null.
        auto locked = weak.Lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked.Get(), object.Get());
    }
    object.Reset();
    EXPECT_FALSE(seenInFinalRelease) << "an object in its final release was revived";
    EXPECT_FALSE(weak.Lock());
}

// Return stores the action's value through the out pointer, while Guard only yields a code. Both
// turn a thrown comkit::Error into the code it carries, bad_alloc into E_OUTOFMEMORY and the other
// exceptions tried here into E_FAIL.
TEST(Guard, TurnsEachFailureIntoItsHresultAndClearsTheOutArgument)
{
    const struct {
        const char* what;
        void (*action)();
        HRESULT code;
    } cases[] = {
        {"Error", [] { throw comkit::Error(E_ACCESSDENIED); }, E_ACCESSDENIED},
        {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"runtime_error", [] { throw std::runtime_error("x"); }, E_FAIL},
        {"int", [] { throw 7; }, E_FAIL},
    };
    for (const auto& [what, action, code] : cases) {
        LONG out = 99;
        EXPECT_EQ(comkit::Return(&out,
                                 [&] {
                                     action();
                                     // Never reached, as each action throws; it gives the lambda
                                     // the LONG result that Return stores.
                                     return 5L;
                                 }),
                  code)
            << what;
        EXPECT_EQ(out, 0) << what;
        EXPECT_EQ(comkit::Guard(action), code) << what;
    }
    LONG out = 0;
    EXPECT_EQ(comkit::Return(&out, [] { return 5L; }), S_OK);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(comkit::Return(static_cast<LONG*>(nullptr), [] { return 5L; }), E_POINTER);
    // A success code other than S_OK passes through unchanged.
    EXPECT_EQ(comkit::Guard([] { return S_FALSE; }), S_FALSE);
}

} // namespace
