// The process-wide counts of a COM server: live objects and LockServer calls. Any thread; the counts are atomic.
#pragma once

#include <windows.h>

namespace comkit {

class Module {
public:
    // The number of comkit objects that exist now, in this process.
    static LONG Objects() noexcept;
    // Objects plus server locks: zero when the server could be unloaded.
    static LONG Count() noexcept;

    static void ObjectMade() noexcept;
    static void ObjectGone() noexcept;
    static void Lock() noexcept;
    static void Unlock() noexcept;
};

} // namespace comkit
