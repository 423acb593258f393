// A counted COM interface pointer: copying AddRefs, destruction Releases. One thread at a time uses one Ptr; the object
// it points to may be shared.
#pragma once

#include <unknwn.h>

#include <utility>

#include "comkit/error.h"

namespace comkit {

template <class T>
class Ptr {
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Takes its own reference.
    Ptr(T* pointer) noexcept : m_pointer(pointer) { AddRef(); }
    Ptr(const Ptr& other) noexcept : m_pointer(other.m_pointer) { AddRef(); }
    Ptr(Ptr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ptr(const Ptr<U>& other)
    noexcept : m_pointer(other.Get()) { AddRef(); }
    ~Ptr() { Reset(); }

    Ptr& operator=(Ptr other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }

    // Takes over a reference that the caller owns.
    static Ptr Adopt(T* pointer) noexcept
    {
        Ptr result;
        result.m_pointer = pointer;
        return result;
    }

    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    T& operator*() const noexcept { return *m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

    void Reset() noexcept
    {
        if (auto* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }

    // Gives up the reference to the caller.
    T* Detach() noexcept { return std::exchange(m_pointer, nullptr); }

    // For out-arguments of the form T**: releases what is held first.
    T** Put() noexcept
    {
        Reset();
        return &m_pointer;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    template <class U>
    void DetachTo(U** out) && noexcept
    {
        *out = Detach();
    }

    // QueryInterface for another interface; empty when the object doesn't answer it.
    template <class U>
    Ptr<U> As() const noexcept
    {
        Ptr<U> result;
        if (m_pointer)
            m_pointer->QueryInterface(__uuidof(U), result.PutVoid());
        return result;
    }
    Ptr<IUnknown> As(REFIID iid) const noexcept
    {
        Ptr<IUnknown> result;
        if (m_pointer)
            m_pointer->QueryInterface(iid, result.PutVoid());
        return result;
    }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.m_pointer == b.m_pointer; }

private:
    void AddRef() noexcept
    {
        if (m_pointer)
            m_pointer->AddRef();
    }

    T* m_pointer = nullptr;
};

// QueryInterface that throws Error when the object doesn't answer.
template <class U, class T>
Ptr<U> QueryTo(const Ptr<T>& from)
{
    if (!from)
        throw Error(E_POINTER);
    Ptr<U> result;
    Check(from->QueryInterface(__uuidof(U), result.PutVoid()));
    return result;
}

} // namespace comkit
