/*
 * Records COM objects under the thread that registered them and delivers their deferred events
 * there. RegisterComObject makes a thread's record and derives its route from the apartment. Post
 * hands an event to the MTA thread or appends it to the record's queue, and Notify posts a wake-up
 * message whose handler drains that queue on the owning thread. m_running opens and closes this
 * path: while stopped, events are dropped. m_tableMutex guards the table and a record's queueMutex
 * its queue; events run and are destroyed outside both.
 */
#include "zebmm/com/com-helper-manager.h"

#include <objbase.h>
#include <tlhelp32.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <typeinfo>

#include "comkit/ptr.h"
#include "zebbase/log/log-statement.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/run-guarded.h"

namespace zebmm::com {
namespace {

// With the pause below, Notify() tries for about 500 ms before it gives up.
constexpr int kPostAttempts = 50;
constexpr DWORD kPostRetryMs = 10;
constexpr std::int64_t kDrainBudgetMs = 100;

std::atomic<ComHelperManager*> s_current{nullptr};

std::string Demangled(const char* name)
{
    int status = 0;
    // The result comes from malloc, hence the free below; on failure it is null and the raw name
    // is used.
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain ? plain : name;
    std::free(plain);
    return result;
}

// Destroying an event may release the last reference to its object and run that object's code, so
// callers hold no lock here. An exception is swallowed, since leaving a noexcept function would
// end the process.
template <class Events>
void DestroyUnlocked(Events& events) noexcept
{
    try {
        events.clear();
    } catch (...) {
    }
}

} // namespace

bool QueryApartment(APTTYPE& apartment, THDTYPE& thread)
{
    ULONG_PTR token = 0;
    // Fails on a thread without COM. The token is an interface pointer to which no reference was
    // added, so it isn't released here.
    if (FAILED(CoGetContextToken(&token)) || !token)
        return false;
    comkit::Ptr<IComThreadingInfo> info;
    if (FAILED(reinterpret_cast<IUnknown*>(token)->QueryInterface(IID_IComThreadingInfo, info.PutVoid())) || !info)
        return false;
    return SUCCEEDED(info->GetCurrentApartmentType(&apartment)) && SUCCEEDED(info->GetCurrentThreadType(&thread));
}

// Other combinations, such as the neutral apartment, give None, and Post() and the timer functions
// then refuse the thread.
Route RouteOf(APTTYPE apartment, THDTYPE thread)
{
    if (apartment == APTTYPE_MTA && thread == THDTYPE_BLOCKMESSAGES)
        return Route::Mta;
    if ((apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA) && thread == THDTYPE_PROCESSMESSAGES)
        return Route::Sta;
    return Route::None;
}

ComHelperManager::ComHelperManager()
    : m_marshaller([this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
          return OnWindowMessage(window, message, wParam, lParam);
      })
{
    CheckProcess();
    s_current.store(this);
}

ComHelperManager::~ComHelperManager()
{
    Stop();
    ComHelperManager* self = this;
    // Clears the pointer only while it still names this manager; one constructed later stays
    // current.
    s_current.compare_exchange_strong(self, nullptr);
    // Objects that outlive the manager unregister from nothing.
    const std::scoped_lock lock(m_tableMutex);
    for (const auto& [id, thread] : m_threads) {
        for (ComHelperBase* helper : thread->helpers)
            helper->Forget();
    }
}

// The destructor tests m_stacks, so it pops only when this constructor pushed a heap.
ComHelperManager::EntryHeapScope::EntryHeapScope(const ComHelperManager& manager)
{
    zebbase::IHeap* heap = manager.m_entryHeap.load();
    if (!heap || !zebbase::IHeapStackManager::IsInstalled())
        return;
    m_stacks = zebbase::IHeapStackManager::GetInstance();
    if (m_stacks)
        m_stacks->PushHeap(heap);
}

ComHelperManager::EntryHeapScope::~EntryHeapScope()
{
    if (m_stacks)
        m_stacks->PopHeap();
}

ComHelperManager* ComHelperManager::Current() noexcept
{
    return s_current.load();
}

ThreadInfoPtr ComHelperManager::RegisterComObject(ComHelperBase* helper)
{
    const std::scoped_lock lock(m_tableMutex);
    const DWORD id = GetCurrentThreadId();
    // Find() locks m_tableMutex a second time, so that mutex has to be recursive.
    ThreadInfoPtr thread = Find(id);
    if (!thread) {
        APTTYPE apartment{};
        THDTYPE type{};
        // Asked once per record: the thread's later objects share the route found for its first.
        const Route route = QueryApartment(apartment, type) ? RouteOf(apartment, type) : Route::None;
        auto made = std::make_shared<ThreadInfo>(id, route);
        made->helpers.push_back(helper);
        m_threads.emplace(id, made); // a record enters the table with its first helper
        made->RegisterStatistics(m_statistics);
        thread = std::move(made);
        // Wake-ups and window timers reach an STA thread as window messages, so its record needs a
        // window made on that thread.
        if (route == Route::Sta)
            m_marshaller.CreateMessageWindow();
    } else {
        thread->helpers.push_back(helper);
    }
    thread->activeObjects.Add(1);
    m_objectTotal.fetch_add(1);
    return thread;
}

void ComHelperManager::UnregisterComObject(ComHelperBase* helper, bool registered)
{
    ThreadInfoPtr emptied; // its queue is destroyed with no lock held
    {
        const std::scoped_lock lock(m_tableMutex);
        // Goes through the records instead of looking up the current thread, so an object can
        // unregister on a thread other than the one that registered it.
        for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
            auto& helpers = it->second->helpers;
            const auto found = std::find(helpers.begin(), helpers.end(), helper);
            if (found == helpers.end())
                continue;
            helpers.erase(found);
            it->second->activeObjects.Add(-1);
            if (helpers.empty()) {
                if (it->second->route == Route::Sta)
                    m_marshaller.DestroyMessageWindow(it->first);
                it->second->UnregisterStatistics();
                // Moved out before the erase, so that the record outlives the lock.
                emptied = std::move(it->second);
                m_threads.erase(it);
            }
            break;
        }
        if (registered)
            m_objectTotal.fetch_sub(1);
    }
    if (emptied) {
        auto events = emptied->TakeQueue();
        DestroyUnlocked(events);
    }
}

void ComHelperManager::Start(zebmm::StatisticsRegistry* statistics)
{
    if (m_running.load())
        return;
    {
        const std::scoped_lock lock(m_tableMutex);
        // Kept for the records that RegisterComObject makes later; those already in the table are
        // registered by the loop.
        m_statistics = statistics;
        for (auto& [id, thread] : m_threads)
            thread->RegisterStatistics(statistics);
    }
    m_mtaThread.Open();
    m_mtaThread.Start();
    // Set after the MTA thread has started, as Post() drops events until then.
    m_running.store(true);
}

void ComHelperManager::Stop()
{
    if (!m_running.load())
        return;
    m_mtaThread.Close(); // marks it stopped under the MTA lock; the thread's last pass comes after this
    m_running.store(false);
    m_mtaThread.Stop();
    const std::scoped_lock lock(m_tableMutex);
    for (auto& [id, thread] : m_threads)
        thread->UnregisterStatistics();
    // Records made while stopped find null here; the next Start() registers them along with the
    // rest.
    m_statistics = nullptr;
}

ThreadInfoPtr ComHelperManager::Find(DWORD threadId) const
{
    const std::scoped_lock lock(m_tableMutex);
    const auto found = m_threads.find(threadId);
    // The shared pointer keeps the record usable after its last object has unregistered.
    return found == m_threads.end() ? nullptr : found->second;
}

void ComHelperManager::GetAliveObjectsReport(zebbase::CharStream<char>* stream) const
{
    if (!stream)
        return;
    const std::scoped_lock lock(m_tableMutex);
    std::size_t objects = 0;
    for (const auto& [id, thread] : m_threads)
        objects += thread->helpers.size();
    const std::size_t threads = m_threads.size();
    // One object in one thread gives "There is 1 COM object still alive in 1 thread!"; three in
    // two give "There are 3 COM objects still alive in 2 threads!".
    std::string text = "There";
    text += objects == 1 ? " is " : " are ";
    text += std::to_string(objects) + " COM object" + (objects == 1 ? "" : "s") + " still alive in " +
            std::to_string(threads) + " thread" + (threads == 1 ? "" : "s") + "!\r\n\r\n";
    for (const auto& [id, thread] : m_threads) {
        for (const ComHelperBase* helper : thread->helpers)
            text += "Thread: " + std::to_string(id) + ", COM object: " + Demangled(typeid(*helper).name()) + "\r\n";
    }
    stream->Write(text.data(), text.size());
}

void ComHelperManager::CheckProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        ZEBBASE_LOG(4, "CreateToolhelp32Snapshot failed");
        return;
    }
    MODULEENTRY32W module{};
    // Module32FirstW fails unless the size is set beforehand.
    module.dwSize = sizeof module;
    if (!Module32FirstW(snapshot, &module)) {
        ZEBBASE_LOG(4, "Module32First failed");
        CloseHandle(snapshot);
        return;
    }
    do {
        std::wstring name = module.szModule;
        for (auto& c : name)
            c = static_cast<wchar_t>(std::towlower(c));
        // The name was lowered above, so the comparison ignores case. Notify() reads the flag and
        // then leaves out a log entry.
        if (name == L"iexplore.exe")
            m_insideInternetExplorer = true;
    } while (Module32NextW(snapshot, &module));
    CloseHandle(snapshot);
}

void ComHelperManager::Post(ComFunctorPtr event, const ThreadInfoPtr& thread)
{
    if (!event)
        return;
    if (!thread || thread->route == Route::None) {
        ZEBBASE_LOG(3, kUnknownApartment);
        return; // the event is dropped here, with no lock held
    }
    if (!m_running.load())
        return;
    if (thread->route == Route::Mta) {
        event = m_mtaThread.PushEvent(std::move(event)); // handed back when the thread no longer takes events
        return;
    }
    ComFunctorPtr dropped;
    {
        const std::scoped_lock lock(thread->queueMutex);
        // Tested again, because the manager may have stopped while this thread waited for the
        // queue. An event queued just before a stop is dropped by Drain().
        if (m_running.load()) {
            thread->queue.push_back(std::move(event));
            thread->waitingEvents.Add(1);
        } else {
            dropped = std::move(event);
        }
    }
    if (dropped)
        return; // destroyed here, with no lock held
    // Called without the queue's lock, since it may sleep between attempts and DropQueue() empties
    // the same queue.
    Notify(thread);
}

void ComHelperManager::DropQueue(const ThreadInfoPtr& thread)
{
    auto events = thread->TakeQueue();
    thread->wakeUpPending.store(false);
    DestroyUnlocked(events);
}

void ComHelperManager::Notify(const ThreadInfoPtr& thread)
{
    if (thread->wakeUpPending.exchange(true))
        return; // one wake-up is in flight per thread
    DWORD error = 0;
    for (int attempt = 0; attempt < kPostAttempts; ++attempt) {
        if (m_marshaller.PostTo(thread->threadId, kWakeUpMessage, 0, 0, &error))
            return;
        if (error == ERROR_INVALID_WINDOW_HANDLE)
            break; // no window, or its thread has ended: nobody will ever run this queue
        Sleep(kPostRetryMs);
    }
    if (error == ERROR_INVALID_WINDOW_HANDLE) {
        ZEBBASE_LOG(3, "Unable to post message to GUI thread " << thread->threadId << ", error " << error
                                                               << "; its events are dropped");
        DropQueue(thread);
        return;
    }
    // The queue is kept; with the flag lowered, the next Post() tries to wake the thread again.
    thread->wakeUpPending.store(false);
    if (!m_insideInternetExplorer)
        ZEBBASE_LOG(3, "Unable to post message to GUI thread, error " << error);
}

void ComHelperManager::Drain(const ThreadInfoPtr& thread)
{
    if (!m_running.load()) {
        DropQueue(thread); // while stopped: clear the flag, drop the entries, run nothing
        return;
    }
    // Lowered before the queue is read: an event added from now on posts a new message, and one
    // added earlier is found by the loop below.
    thread->wakeUpPending.store(false);
    const zebbase::Time deadline = zebbase::Time::Now() + zebbase::Time::FromMilliseconds(kDrainBudgetMs);
    for (;;) {
        ComFunctorPtr event;
        {
            const std::scoped_lock lock(thread->queueMutex);
            if (thread->queue.empty())
                return;
            // Events leave the queue one at a time and run without its lock, so an event may post
            // further ones to the same thread.
            event = std::move(thread->queue.front());
            thread->queue.pop_front();
            thread->waitingEvents.Add(-1);
        }
        // Tested for each event, as one of them may stop the manager; those left are then taken
        // out and destroyed without being run.
        if (m_running.load())
            RunEvent(*event);
        // Destroyed before the clock is read, so that the release of its object counts towards the
        // budget.
        event.reset();
        if (deadline < zebbase::Time::Now())
            break; // hand the thread back to its message loop, and come back
    }
    bool more = false;
    {
        const std::scoped_lock lock(thread->queueMutex);
        more = !thread->queue.empty();
    }
    // With events of 30 ms each the loop ends after the fourth, at 120 ms, and a fifth waits for
    // the message posted here, behind what the thread already has queued.
    if (more)
        Notify(thread);
}

bool ComHelperManager::OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kWakeUpMessage:
        // Without a record the thread's last object has unregistered since the message was posted,
        // and its queue went with it.
        if (auto thread = Find(GetCurrentThreadId()))
            Drain(thread);
        return true;
    case kSetTimerMessage:
        // The message carries the group's id and its period in milliseconds, as RegisterTimer
        // posted them.
        OnSetTimer(window, wParam, static_cast<UINT>(lParam));
        return true;
    case kKillTimerMessage:
        // A WM_TIMER already in the queue may still arrive; OnWindowTimer then finds no group and
        // returns false.
        KillTimer(window, wParam);
        return true;
    case WM_TIMER:
        return OnWindowTimer(wParam);
    default:
        return false;
    }
}

} // namespace zebmm::com
