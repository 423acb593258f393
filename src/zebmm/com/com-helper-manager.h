// The process's one table of COM threads: which threads created live objects, how their events and timers reach them,
// and the report of the objects still alive. Any thread registers, unregisters, posts and sets timers. The table lock
// (recursive) guards the table and the helper lists; the timer lock the STA timers; no lock of this class is held
// while an event or a timer runs or is destroyed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/time/time.h"
#include "zebmm/com/com-functor.h"
#include "zebmm/com/mta-event-handler-thread.h"
#include "zebmm/com/sta-event-marshaller.h"
#include "zebmm/com/thread-info.h"

namespace zebmm::com {

class ComHelperBase;

// The apartment and thread type of the calling thread, asked once; false when the thread belongs to no apartment.
bool QueryApartment(APTTYPE& apartment, THDTYPE& thread);
Route RouteOf(APTTYPE apartment, THDTYPE thread);

class ComHelperManager {
public:
    static constexpr std::int64_t kNoTimer = -1;

    // Made stopped; it becomes the process's manager, which new objects register with.
    ComHelperManager();
    ~ComHelperManager();
    ComHelperManager(const ComHelperManager&) = delete;
    ComHelperManager& operator=(const ComHelperManager&) = delete;

    // The manager that objects register with now, or none.
    static ComHelperManager* Current() noexcept;

    ThreadInfoPtr RegisterComObject(ComHelperBase* helper);
    void UnregisterComObject(ComHelperBase* helper, bool registered);

    // Starts with the registry that the threads' counters join, or none; Stop takes them out of it again.
    void Start(zebmm::StatisticsRegistry* statistics = nullptr);
    void Stop();
    bool IsRunning() const noexcept { return m_running.load(); }

    // "There are N COM objects still alive in T threads!" and a line for each object.
    void GetAliveObjectsReport(zebbase::CharStream<char>* stream) const;
    LONG ObjectTotal() const noexcept { return m_objectTotal.load(); }
    bool InsideInternetExplorer() const noexcept { return m_insideInternetExplorer; }

    // The heap in which queued events and timers are allocated; the core object sets it when it makes the manager.
    void SetEntryHeap(zebbase::IHeap* heap) noexcept { m_entryHeap = heap; }
    // Makes the entry heap the calling thread's current heap while it lives: posting code makes its events in one.
    class EntryHeapScope {
    public:
        explicit EntryHeapScope(const ComHelperManager& manager);
        ~EntryHeapScope();
        EntryHeapScope(const EntryHeapScope&) = delete;
        EntryHeapScope& operator=(const EntryHeapScope&) = delete;

    private:
        zebbase::IHeapStackManager* m_stacks = nullptr;
    };

    // Hands the event to the object's thread; it runs there later, or is dropped. Never runs it inside Post.
    void Post(ComFunctorPtr event, const ThreadInfoPtr& thread);

    // A repeating timer whose callback runs where the object's events run; kNoTimer when it can't be made.
    std::int64_t RegisterTimer(zebbase::Time period, std::function<void()> callback, const ThreadInfoPtr& thread);
    // Doesn't wait for a callback that runs now: callbacks hold their object weakly.
    void UnregisterTimer(std::int64_t id, const ThreadInfoPtr& thread);

private:
    static constexpr const char* kUnknownApartment = "Unknown thread apartment type!";

    struct TimerGroup {
        DWORD threadId;
        int users;
        zebbase::Time period;
    };
    struct StaTimer {
        std::int64_t id;
        std::shared_ptr<std::function<void()>> callback;
        UINT_PTR group;
    };

    void CheckProcess();
    bool OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Notify(const ThreadInfoPtr& thread);
    void Drain(const ThreadInfoPtr& thread);
    void DropQueue(const ThreadInfoPtr& thread);
    bool OnWindowTimer(UINT_PTR group);
    void OnSetTimer(HWND window, UINT_PTR group, UINT milliseconds);
    void RemoveGroup(UINT_PTR group); // under the timer lock
    ThreadInfoPtr Find(DWORD threadId) const;

    mutable zebbase::RecursiveMutex m_tableMutex;
    std::map<DWORD, ThreadInfoPtr> m_threads;
    std::atomic<LONG> m_objectTotal{0};
    zebmm::StatisticsRegistry* m_statistics = nullptr; // guarded by the table lock

    zebbase::RecursiveMutex m_timerMutex;
    std::map<UINT_PTR, TimerGroup> m_groups;
    std::vector<StaTimer> m_staTimers; // in the order of registration
    UINT_PTR m_nextGroup = 0;

    std::atomic<zebbase::IHeap*> m_entryHeap{nullptr};
    std::atomic<bool> m_running{false};
    bool m_insideInternetExplorer = false;
    MTAEventHandlerThread m_mtaThread;
    STAEventMarshaller m_marshaller;
};

} // namespace zebmm::com
