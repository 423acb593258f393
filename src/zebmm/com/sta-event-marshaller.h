// The message-only windows through which events and timers reach threads of single-threaded apartments: one window
// class per manager, one window per such thread. The window table has a lock of its own, held only for each access.
// Every message goes to the handler installed once at construction.
#pragma once

#include "zebbase/thread/mutex.h"

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zebmm::com {

// The messages of the windows; none carries a pointer.
constexpr UINT kWakeUpMessage = WM_USER;        // run the thread's event queue
constexpr UINT kDestroyMessage = WM_USER + 1;   // destroy this window (sent from another thread)
constexpr UINT kSetTimerMessage = WM_USER + 2;  // start window timer wParam with lParam milliseconds
constexpr UINT kKillTimerMessage = WM_USER + 3; // stop window timer wParam

class STAEventMarshaller {
public:
    // handler (window, message, wParam, lParam) -> handled
    using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;

    explicit STAEventMarshaller(Handler handler);
    ~STAEventMarshaller();
    STAEventMarshaller(const STAEventMarshaller&) = delete;
    STAEventMarshaller& operator=(const STAEventMarshaller&) = delete;

    // On the thread being registered; nothing when it has its window.
    void CreateMessageWindow();
    // Destroys the thread's window, directly on its own thread, by a message from any other.
    void DestroyMessageWindow(DWORD threadId);
    // The thread's window, or null when it has none.
    HWND WindowOf(DWORD threadId) const;
    // Posts a message to the thread's window; false, with the error in *error, when it has none or the post failed.
    bool PostTo(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam, DWORD* error) const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring m_className;
    Handler m_handler;
    mutable zebbase::Mutex m_mutex;
    std::map<DWORD, HWND> m_windows;
};

} // namespace zebmm::com
