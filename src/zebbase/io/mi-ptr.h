// A shared owning pointer to one object seen through several of its interfaces at once, such as a stream that is
// readable, seekable and reports its status. Like std::shared_ptr, one instance is not for concurrent change.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>

namespace zebbase {

template <class... Interfaces>
class mi_ptr {
    template <class I, class... Others>
    static constexpr bool kOneOf = (std::is_same_v<I, Others> || ...);

public:
    mi_ptr() = default;
    mi_ptr(std::nullptr_t) {}

    // An object that implements every interface.
    template <class T>
    requires(std::is_convertible_v<T*, Interfaces*>&&...) mi_ptr(std::shared_ptr<T> object)
        : m_views{static_cast<Interfaces*>(object.get())...}, m_owner(std::move(object))
    {}

    // Fewer interfaces of the same object, sharing its ownership.
    template <class... Others>
    requires(kOneOf<Interfaces, Others...>&&...) mi_ptr(const mi_ptr<Others...>& other)
        : m_views{other.template Get<Interfaces>()...}, m_owner(other.m_owner)
    {}

    explicit operator bool() const { return ((std::get<Interfaces*>(m_views) != nullptr) && ...); }

    template <class I>
    I* Get() const
    {
        return std::get<I*>(m_views);
    }

    // The first interface, which is the one a reader of bytes names first.
    auto* operator->() const { return std::get<0>(m_views); }

    template <class I>
    requires(kOneOf<I, Interfaces...>) operator std::shared_ptr<I>() const
    {
        return std::shared_ptr<I>(m_owner, Get<I>());
    }

    void reset() { *this = mi_ptr(); }

private:
    template <class... Others>
    friend class mi_ptr;

    std::tuple<Interfaces*...> m_views{};
    std::shared_ptr<void> m_owner;
};

} // namespace zebbase
