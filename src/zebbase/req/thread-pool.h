// The asynchronous runtime: one Windows thread pool of exactly four threads, on which every socket completion, timer
// and posted work item runs, with no queue of the system's own. Winsock is started with it.
//
// Startup and Shutdown are counted; the caller that raises the count from 0 starts, the one that brings it back to 0
// stops. They are called by the process object alone, never at the same time. Everything else may be called from any
// thread. Draw random numbers from zebbase::SharedRandom.
#pragma once

#include "zebbase/base/singleton-traits.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zebbase {

// An owner of a pool object (a socket's I/O object, an armed timer). Shutdown ends it first through
// StopForShutdown: a socket closes, a delay disarms and never fires. Later calls on the owner stay safe.
class IPoolClient {
public:
    virtual ~IPoolClient() = default;
    virtual void StopForShutdown() = 0;
};

class ThreadPool {
public:
    static constexpr uint32_t ThreadCount = 4;

    // While the pool runs, the client is remembered until Unregister and true is returned. Otherwise (before the
    // first start, during and after the last shutdown) false: the client must open or arm nothing.
    static bool Register(const std::shared_ptr<IPoolClient>& client);
    static void Unregister(const IPoolClient* client);
    static bool IsRunning();
};

class AsyncWorkHandler {
public:
    // Runs the function once, later, on a pool thread; never on the calling thread. When the pool does not run, on
    // the process's default pool.
    static void Post(std::function<void()> function);
};

class AsyncRuntime : public SingletonTraits<AsyncRuntime> {
public:
    AsyncRuntime();
    ~AsyncRuntime();

    static AsyncRuntime* Get() { return GetInstance(); }

    // Winsock, then the pool.
    static void Startup();
    // Closes the open sockets and disarms the delays, lets none open or arm, waits until no operation and no work
    // item is left, closes the pool and cleans Winsock up.
    static void Shutdown();

private:
    std::atomic<int32_t> m_startCount{0};
};

} // namespace zebbase
