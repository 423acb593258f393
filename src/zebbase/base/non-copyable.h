// A base for objects that own something that must not be duplicated: threads, events, singletons.
#pragma once

namespace zebbase {

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace zebbase
