// The two functions that every thread of zebbase::Thread runs when it starts and before it ends, installed by the
// multimedia library's start-up. The holder is a reference-counted process singleton; a mutex guards the two
// functions and the holder's life, and the threads run copies of them outside it.
#pragma once

#include "zebbase/base/singleton-traits.h"

#include <functional>

namespace zebbase {

class ThreadHooks : public SingletonTraits<ThreadHooks> {
public:
    // The first start creates the holder, the last stop destroys it together with both functions.
    static void Start();
    static void Stop();

    // Both do nothing while the holder is not installed.
    static void SetThreadStartHook(std::function<void()> hook);
    static void SetThreadExitHook(std::function<void()> hook);

    // Run on the calling thread, when installed and set.
    static void RunThreadStartHook();
    static void RunThreadExitHook();

private:
    friend class SingletonTraits<ThreadHooks>;
    ThreadHooks() = default;
    static std::function<void()> Copy(std::function<void()> ThreadHooks::*hook);
    static void Set(std::function<void()> ThreadHooks::*hook, std::function<void()> value);

    std::function<void()> m_start;
    std::function<void()> m_exit;
};

} // namespace zebbase
