// The process's one core: the named heaps, the references on the other process singletons, the host's core interface,
// the frame factory and the host-logger sink. Made when the DLL is attached and destroyed, when nothing uses it any
// more, at detach. The host starts and stops it through COpenCore, from any thread; the start-up mutex serialises
// Startup and Shutdown, the fields mutex guards the host core, the frame factory and the list of stoppables, which
// other objects read from any thread, and the admission lock keeps a start of work and a shut-down apart.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "comkit/ptr.h"
#include "ombvopen.h"
#include "zebbase/base/singleton-traits.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/thread/shared-mutex.h"
#include "zebmm/base/named-heaps.h"

namespace zebmm {
class IEncodedFrameFactory;
}
namespace zebmm::com {
class ComHelperManager;
class OMBVLogger;
} // namespace zebmm::com

namespace onviftqv {

// What runs on the pool while the core is started: a connection, a stream's client or a discovery. Shutdown stops
// each before it stops the pool, and gives what they started a while to end.
class Stoppable {
public:
    virtual ~Stoppable() = default;
    // Ends what runs without waiting for it.
    virtual void StopForShutdown() = 0;
    // Whether nothing that it started is still under way.
    virtual bool HasEnded() const = 0;
};

class Core : public zebbase::SingletonTraits<Core> {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // E_POINTER for a null core; else S_OK, also when the proxy was started already.
    HRESULT Startup(IOpenCore* hostCore);
    // Does nothing unless started. Stops every connection, stream and discovery, gives their requests up to
    // kEndingLimit to end, and then stops the runtime, which aborts what is left.
    void Shutdown();
    static constexpr std::chrono::milliseconds kEndingLimit{7000};
    std::string Report() const;

    bool IsStarted() const noexcept { return m_started.load(); }
    // Null while stopped.
    comkit::Ptr<IOpenCore> HostCore() const;
    std::shared_ptr<zebmm::IEncodedFrameFactory> FrameFactory() const;

    // Held by an object while it starts work on the pool. It admits the work only while the proxy is started and no
    // shut-down has begun, and it registers the stoppable first (the core keeps a weak reference, once for each: what
    // has gone is skipped). A shut-down waits for every admission that is held, so that what it lets start is
    // started, and so stopped, before the runtime goes.
    class Admission {
    public:
        explicit operator bool() const noexcept { return m_lock.owns_lock(); }

    private:
        friend class Core;
        std::shared_lock<zebbase::SharedMutex> m_lock;
    };
    [[nodiscard]] Admission Admit(const std::weak_ptr<Stoppable>& stoppable);

    // Whether the detach may destroy the core: stopped, and no object or server lock left.
    bool MayTearDown() const noexcept;

private:
    void ReadLogFilter();
    void StopEverything();
    void ConnectHostLogger(IOpenCore* hostCore);
    void AddStoppable(const std::weak_ptr<Stoppable>& stoppable);

    zebbase::RecursiveMutex m_startupMutex;
    zebmm::NamedHeaps m_heaps{};
    std::unique_ptr<zebmm::com::ComHelperManager> m_comManager;

    mutable zebbase::Mutex m_fieldsMutex;
    comkit::Ptr<IOpenCore> m_hostCore;
    std::shared_ptr<zebmm::IEncodedFrameFactory> m_frameFactory;
    std::vector<std::weak_ptr<Stoppable>> m_stoppables;

    std::atomic<bool> m_started{false};
    zebbase::SharedMutex m_admissionMutex;
    bool m_admitting = false;                   // under the admission lock: started, and no shut-down begun
    zebmm::com::OMBVLogger* m_logger = nullptr; // owned by the log dispatcher
};

// The core of the process; only valid between attach and detach.
inline Core& TheCore()
{
    return *Core::GetInstance();
}

} // namespace onviftqv
