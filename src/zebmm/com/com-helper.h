// The member through which a COM object is known to the COM layer: made on the creating thread, it registers the object
// under that thread, so that the object's events and timers find their way there; it unregisters it when the object
// goes, on whatever thread that is. Made and destroyed by the object's own constructor and destructor.
#pragma once

#include <windows.h>

#include <atomic>

#include "zebbase/base/non-copyable.h"
#include "zebmm/com/thread-info.h"

namespace zebmm::com {

class ComHelperManager;

class ComHelperBase : zebbase::NonCopyable {
public:
    ComHelperBase();
    virtual ~ComHelperBase();

    DWORD CreatingThread() const noexcept { return m_threadId; }
    const ThreadInfoPtr& Thread() const noexcept { return m_thread; }
    // The manager that the object registered with, or none when there was none.
    ComHelperManager* Manager() const noexcept { return m_manager.load(); }
    // Called by a manager that goes while the object lives, under its table lock.
    void Forget() noexcept { m_manager.store(nullptr); }

protected:
    // Called by the derived constructor, once the helper's type is complete, so that the report can name it.
    void Register();

private:
    DWORD m_threadId;
    ThreadInfoPtr m_thread;
    std::atomic<ComHelperManager*> m_manager{nullptr};
    bool m_registered = false;
};

template <class T>
class ComHelper final : public ComHelperBase {
public:
    explicit ComHelper(T* owner) : m_owner(owner) { Register(); }
    T* Owner() const noexcept { return m_owner; }

private:
    T* m_owner; // not counted: the helper lives inside it
};

} // namespace zebmm::com
