// Compile-time lists of types, such as the argument types of an event. Nothing here exists at run time.
#pragma once

namespace zebbase {

struct NullType {};

template <typename... Types>
struct TypeList {
    static constexpr unsigned Size = sizeof...(Types);
};

} // namespace zebbase
