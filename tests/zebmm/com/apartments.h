// Threads of both kinds of apartment for the COM layer's tests, and an object that records where its events ran.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "comkit/object.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/com/com-helper.h"

namespace test {

// A thread of a single-threaded apartment that pumps messages; Run executes a task on it and waits for it.
class StaThread {
public:
    StaThread()
    {
        std::promise<DWORD> started;
        auto id = started.get_future();
        m_thread = std::thread([this, &started] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread has its queue from now on
            started.set_value(GetCurrentThreadId());
            Pump();
            CoUninitialize();
        });
        m_id = id.get();
    }
    ~StaThread() { Quit(); }
    StaThread(const StaThread&) = delete;
    StaThread& operator=(const StaThread&) = delete;

    DWORD Id() const { return m_id; }

    // Runs the task on the thread, between its messages, and waits for it.
    void Run(std::function<void()> task)
    {
        std::promise<void> done;
        auto finished = done.get_future();
        Post([&] {
            task();
            done.set_value();
        });
        finished.get();
    }
    // Queues the task behind the messages that wait now.
    void Post(std::function<void()> task)
    {
        PostThreadMessageW(m_id, kTaskMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
    }
    void Quit()
    {
        if (!m_thread.joinable())
            return;
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }

    // The WM_TIMER messages that the thread's loop has dispatched, numbered from 1, with their timer ids. On the thread
    // only: in a task, or in what a WM_TIMER runs, where CurrentTimer is the message being dispatched.
    struct TimerMessage {
        int serial = 0;
        UINT_PTR id = 0;
    };
    TimerMessage CurrentTimer() const { return m_currentTimer; }
    int TimerMessages(UINT_PTR id) const
    {
        const auto found = m_timerMessages.find(id);
        return found == m_timerMessages.end() ? 0 : found->second;
    }

private:
    static constexpr UINT kTaskMessage = WM_APP + 7;

    void Pump()
    {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == kTaskMessage && !message.hwnd) {
                auto* task = reinterpret_cast<std::function<void()>*>(message.lParam);
                (*task)();
                delete task;
                continue;
            }
            if (message.message == WM_TIMER) {
                m_currentTimer = {m_currentTimer.serial + 1, message.wParam};
                ++m_timerMessages[message.wParam];
            }
            DispatchMessageW(&message);
        }
    }

    std::thread m_thread;
    DWORD m_id = 0;
    TimerMessage m_currentTimer;             // on the thread only
    std::map<UINT_PTR, int> m_timerMessages; // on the thread only
};

// Any thread that runs its window messages until the condition holds or the time is up. Messages to the thread itself
// (a StaThread's tasks, WM_QUIT) belong to the thread's own loop: when an event pumps inside that loop, they are put
// back, in their order, for the loop to find once the event returns. Dispatched, they would be lost.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::vector<MSG> heldBack;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool met = false;
    while (!(met = condition())) {
        if (std::chrono::steady_clock::now() > end)
            break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.hwnd)
                DispatchMessageW(&message);
            else
                heldBack.push_back(message);
        }
        Sleep(1);
    }
    for (const MSG& message : heldBack)
        PostThreadMessageW(GetCurrentThreadId(), message.message, message.wParam, message.lParam);
    return met;
}

struct Record {
    int value;
    DWORD thread;
};

// An object registered with the COM layer under its creating thread; its events append to its record.
class Probe : public comkit::Object<Probe, IPersist> {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }

    // Posts an event that records value, then runs extra on the thread that delivers it.
    void Fire(int value, std::function<void()> extra = {})
    {
        Post([value, extra = std::move(extra)](Probe& probe) {
            probe.Note(value);
            if (extra)
                extra();
        });
    }
    // Posts an event that records nothing.
    void Post(std::function<void(Probe&)> event)
    {
        auto& manager = *zebmm::com::ComHelperManager::Current();
        const zebmm::com::ComHelperManager::EntryHeapScope heap(manager);
        manager.Post(zebmm::com::MakeEvent(this, std::move(event)), m_helper.Thread());
    }
    void Note(int value)
    {
        const std::scoped_lock lock(m_mutex);
        m_records.push_back({value, GetCurrentThreadId()});
    }
    std::vector<Record> Records() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_records;
    }
    std::size_t Count() const { return Records().size(); }
    const zebmm::com::ThreadInfoPtr& Thread() const { return m_helper.Thread(); }

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    zebmm::com::ComHelper<Probe> m_helper{this};
};

} // namespace test
