/*
 * Gives each registered thread a message-only window and turns what is posted there into a call of
 * the handler on that thread. CreateMessageWindow runs on the receiving thread, stores this
 * object's address in the window and enters the window in the table. PostTo looks the window up
 * from any thread and posts to it. When the receiving thread dispatches the message, WindowProc
 * gets the object back from the window, and HandleMessage either destroys the window or asks the
 * handler.
 */
#include "zebmm/com/sta-event-marshaller.h"

#include "zebbase/log/log-statement.h"

namespace zebmm::com {
namespace {

constexpr const wchar_t* kWindowName = L"Ombravel Message Window";

} // namespace

// The object's address keeps the class name unique within the process, so marshallers that live at
// the same time don't collide when they register.
STAEventMarshaller::STAEventMarshaller(Handler handler)
    : m_className(L"Ombravel Message Window Class " + std::to_wstring(reinterpret_cast<std::uintptr_t>(this))),
      m_handler(std::move(handler))
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &STAEventMarshaller::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = m_className.c_str();
    RegisterClassW(&windowClass); // when this fails, every window creation fails and is logged there
}

STAEventMarshaller::~STAEventMarshaller()
{
    // Windows of threads whose objects outlive the manager stay; their messages go to the default procedure.
    const std::scoped_lock lock(m_mutex);
    for (const auto& [thread, window] : m_windows) {
        // Clearing the pointer comes first: DestroyWindow itself sends messages, and these must no
        // longer reach the handler of an object that is going away.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (thread == GetCurrentThreadId())
            DestroyWindow(window);
    }
    UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
}

void STAEventMarshaller::CreateMessageWindow()
{
    const DWORD thread = GetCurrentThreadId();
    {
        // Each thread adds only its own id, so no second window can slip in between this check and
        // the insertion below, though the lock is released in between.
        const std::scoped_lock lock(m_mutex);
        if (m_windows.count(thread))
            return;
    }
    ZEBBASE_LOG(1, "Creating message window for thread " << thread);
    HWND window = CreateWindowExW(0, m_className.c_str(), kWindowName, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        ZEBBASE_LOG(3, "Could not create message window: " << GetLastError());
        return; // the thread has no window: its events are dropped when they come
    }
    // The pointer is set before the window enters the table, so a message from PostTo always finds
    // its object.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const std::scoped_lock lock(m_mutex);
    m_windows[thread] = window;
}

void STAEventMarshaller::DestroyMessageWindow(DWORD threadId)
{
    HWND window = nullptr;
    {
        const std::scoped_lock lock(m_mutex);
        const auto found = m_windows.find(threadId);
        if (found == m_windows.end())
            return;
        window = found->second;
        // Once the entry is gone, PostTo fails with ERROR_INVALID_WINDOW_HANDLE, even while the
        // window still waits for its kDestroyMessage.
        m_windows.erase(found);
    }
    ZEBBASE_LOG(1, "Removing message window for thread " << threadId);
    if (threadId == GetCurrentThreadId()) {
        if (!DestroyWindow(window))
            ZEBBASE_LOG(2, "Could not destroy message window: " << GetLastError());
        return;
    }
    // A window can only be destroyed by its own thread.
    if (!PostMessageW(window, kDestroyMessage, 0, 0))
        ZEBBASE_LOG(2, "Could not send notify message: " << GetLastError());
}

HWND STAEventMarshaller::WindowOf(DWORD threadId) const
{
    const std::scoped_lock lock(m_mutex);
    const auto found = m_windows.find(threadId);
    return found == m_windows.end() ? nullptr : found->second;
}

bool STAEventMarshaller::PostTo(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam, DWORD* error) const
{
    HWND window = WindowOf(threadId);
    if (!window) {
        *error = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    // The lock is no longer held here; if the window goes away after the lookup, the post fails
    // and the caller gets that error.
    if (PostMessageW(window, message, wParam, lParam))
        return true;
    *error = GetLastError();
    return false;
}

LRESULT CALLBACK STAEventMarshaller::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<STAEventMarshaller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) // messages during the window's creation
        return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(window, message, wParam, lParam);
}

LRESULT STAEventMarshaller::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs on the window's own thread, as DestroyWindow requires. The handler never sees this
    // message, but it does see those that DestroyWindow sends, and must return false for whatever
    // it doesn't know.
    if (message == kDestroyMessage) {
        if (!DestroyWindow(window))
            ZEBBASE_LOG(2, "Could not destroy message window: " << GetLastError());
        return 0;
    }
    if (m_handler(window, message, wParam, lParam))
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace zebmm::com
