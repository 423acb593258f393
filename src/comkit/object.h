// The root of every COM class: QueryInterface over the interfaces that the class lists once, as its bases; the
// reference count; aggregation; and, as a choice per class, the free-threaded marshaler. Any thread may call an object;
// the count is atomic, and the root holds no lock.
//
//     class Filter : public comkit::FreeThreadedObject<Filter, comkit::NamedDispatch<Filter, IRawEventFilter>> { ... };
//     auto filter = comkit::Make<Filter>(arguments...);
#pragma once

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "comkit/error.h"
#include "comkit/module.h"
#include "comkit/ptr.h"
#include "comkit/slots.h"

namespace comkit {

// The interface identifiers that one base of a COM class answers.
template <class... Interfaces>
struct Ids {
    static bool Has(REFIID iid) noexcept { return (... || IsEqualIID(iid, __uuidof(Interfaces))); }
};

// A base that stands for an interface and the interfaces it derives from, all answered through one vtable:
// Chain<IVideoInput3, IVideoInput2, IVideoInput>.
template <class Most, class... Ancestors>
struct Chain : Most {
    using ComkitIds = Ids<Most, Ancestors...>;
};

namespace detail {

template <class Base>
bool Answers(REFIID iid) noexcept
{
    if constexpr (requires { typename Base::ComkitIds; })
        return Base::ComkitIds::Has(iid);
    else
        return IsEqualIID(iid, __uuidof(Base));
}

// Blocks in slots of their own: every object has one, and objects of a stream's frames come and go all the time.
inline constexpr std::uint32_t kRefBlockSlots = 8192;

// The count of strong references, kept apart from the object so that a weak reference can ask for it after the object
// has gone. The block lives while the object or a weak reference holds it.
class RefBlock : public SlotAllocated<RefBlock, kRefBlockSlots> {
public:
    ULONG AddStrong() noexcept { return m_strong.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseStrong() noexcept { return m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // Adds a strong reference only while there is one: an object in its final release stays dead.
    bool TryAddStrong() noexcept
    {
        ULONG count = m_strong.load(std::memory_order_relaxed);
        while (count != 0) {
            if (m_strong.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    void AddBlock() noexcept { m_blockRefs.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseBlock() noexcept
    {
        if (m_blockRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<ULONG> m_strong{0};
    std::atomic<ULONG> m_blockRefs{1};
};

} // namespace detail

template <class T>
class Weak;
template <class T>
class Strong;

template <class Derived, bool FreeThreaded, class... Bases>
class ObjectRoot : public Bases... {
    static_assert(sizeof...(Bases) > 0, "a COM class has at least one interface");
    using First = std::tuple_element_t<0, std::tuple<Bases...>>;

public:
    ObjectRoot() : m_block(new detail::RefBlock) { Module::ObjectMade(); }
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // The IUnknown methods of every listed interface: they go to the outer object when this one is aggregated.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return m_outer ? m_outer->QueryInterface(iid, out) : InnerQuery(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_outer ? m_outer->AddRef() : InnerAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_outer ? m_outer->Release() : InnerRelease(); }

    // The object's own identity, for callers that hold it as a C++ object.
    IUnknown* Identity() noexcept { return m_outer ? m_outer : Self(); }
    bool IsAggregated() const noexcept { return m_outer != nullptr; }

    // The non-delegating IUnknown: the object's own count and interfaces, whatever aggregates it.
    HRESULT InnerQuery(REFIID iid, void** out) noexcept
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        IUnknown* found = nullptr;
        if (IsEqualIID(iid, IID_IUnknown))
            found = m_outer ? static_cast<IUnknown*>(&m_inner) : Self();
        else
            (void)(... || Find<Bases>(iid, found));
        if (found) {
            found->AddRef();
            *out = found;
            return S_OK;
        }
        if constexpr (FreeThreaded) {
            if (IsEqualIID(iid, IID_IMarshal))
                return QueryMarshaler(iid, out);
        }
        return static_cast<Derived*>(this)->QueryOther(iid, out);
    }
    ULONG InnerAddRef() noexcept { return m_block->AddStrong(); }
    ULONG InnerRelease() noexcept
    {
        const ULONG count = m_block->ReleaseStrong();
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }

    // What a class answers beyond its bases (a forwarded interface, for instance); it hides this one.
    HRESULT QueryOther(REFIID, void**) noexcept { return E_NOINTERFACE; }

    // Called by Make and Create once the object is counted: runs the class's own FinalConstruct when it has one. An
    // exception destroys the object.
    void Construct()
    {
        if constexpr (requires(Derived & d) { d.FinalConstruct(); })
            static_cast<Derived*>(this)->FinalConstruct();
    }

    void SetOuter(IUnknown* outer) noexcept { m_outer = outer; }
    IUnknown* InnerUnknown() noexcept { return &m_inner; }
    detail::RefBlock& Block() noexcept { return *m_block; }

protected:
    // Virtual only so that deleting through the root is defined; COM callers never see the slot.
    virtual ~ObjectRoot()
    {
        if (auto* marshaler = m_marshaler.load())
            marshaler->Release();
        m_block->ReleaseBlock();
        Module::ObjectGone();
    }

private:
    // The free-threaded marshaler is aggregated at the first question for it: most objects, such as a stream's
    // items, are never marshalled, and making one for each would cost the system's heap twice.
    HRESULT QueryMarshaler(REFIID iid, void** out) noexcept
    {
        IUnknown* marshaler = m_marshaler.load();
        if (!marshaler) {
            IUnknown* made = nullptr;
            if (const HRESULT failed = CoCreateFreeThreadedMarshaler(Identity(), &made); FAILED(failed))
                return failed;
            if (m_marshaler.compare_exchange_strong(marshaler, made))
                marshaler = made;
            else
                made->Release(); // another thread's came first
        }
        return marshaler->QueryInterface(iid, out);
    }

    template <class Base>
    bool Find(REFIID iid, IUnknown*& found) noexcept
    {
        if (!detail::Answers<Base>(iid))
            return false;
        found = reinterpret_cast<IUnknown*>(static_cast<Base*>(static_cast<Derived*>(this)));
        return true;
    }
    IUnknown* Self() noexcept { return reinterpret_cast<IUnknown*>(static_cast<First*>(static_cast<Derived*>(this))); }

    // The IUnknown that an outer object holds.
    struct Inner final : IUnknown {
        explicit Inner(ObjectRoot* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
        {
            return m_owner->InnerQuery(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->InnerAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_owner->InnerRelease(); }
        ObjectRoot* m_owner;
    };

    detail::RefBlock* m_block;
    IUnknown* m_outer = nullptr;
    Inner m_inner{this};
    std::atomic<IUnknown*> m_marshaler{nullptr}; // counted; made by QueryMarshaler
};

// A class whose interface pointers may be used on any thread without marshalling: it aggregates the free-threaded
// marshaler.
template <class Derived, class... Bases>
using FreeThreadedObject = ObjectRoot<Derived, true, Bases...>;

// A class that answers no IMarshal, so COM marshals it by the standard rules.
template <class Derived, class... Bases>
using Object = ObjectRoot<Derived, false, Bases...>;

// Makes an object of a comkit class and gives the first counted reference. Throws Error or bad_alloc; a failure of the
// construction destroys the half-made object.
template <class T, class... Args>
Ptr<T> Make(Args&&... args)
{
    auto object = Ptr<T>(new T(std::forward<Args>(args)...));
    object->Construct();
    return object;
}

// Makes an object for a caller through COM: alone, or aggregated by an outer object, which may ask only for IUnknown.
template <class T, class... Args>
HRESULT Create(IUnknown* outer, REFIID iid, void** out, Args&&... args) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    return Guard([&] {
        auto* object = new T(std::forward<Args>(args)...);
        object->SetOuter(outer);
        // The inner count holds the object while it is being constructed.
        auto inner = Ptr<IUnknown>(object->InnerUnknown());
        object->Construct();
        return inner->QueryInterface(iid, out);
    });
}

// A strong reference to an object that counts the object's own count even when it is aggregated. Weak::Lock gives it.
template <class T>
class Strong {
public:
    Strong() noexcept = default;
    Strong(const Strong& other) noexcept : m_object(other.m_object)
    {
        if (m_object)
            m_object->InnerAddRef();
    }
    Strong(Strong&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~Strong()
    {
        if (m_object)
            m_object->InnerRelease();
    }
    Strong& operator=(Strong other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    friend class Weak<T>;
    explicit Strong(T* adopted) noexcept : m_object(adopted) {}
    T* m_object = nullptr;
};

// A reference that keeps nothing alive: Lock gives the object only while its count is above zero, so an object in its
// final release is never revived. Any thread may lock a weak reference that it holds.
template <class T>
class Weak {
public:
    Weak() noexcept = default;
    explicit Weak(T* object) noexcept : m_object(object), m_block(object ? &object->Block() : nullptr)
    {
        if (m_block)
            m_block->AddBlock();
    }
    Weak(const Weak& other) noexcept : Weak()
    {
        m_object = other.m_object;
        m_block = other.m_block;
        if (m_block)
            m_block->AddBlock();
    }
    Weak& operator=(Weak other) noexcept
    {
        std::swap(m_object, other.m_object);
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~Weak()
    {
        if (m_block)
            m_block->ReleaseBlock();
    }

    Strong<T> Lock() const noexcept
    {
        if (!m_block || !m_block->TryAddStrong())
            return {};
        return Strong<T>(m_object);
    }

private:
    T* m_object = nullptr;
    detail::RefBlock* m_block = nullptr;
};

} // namespace comkit
