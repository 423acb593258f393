#include "host/host-pump.h"

#include <algorithm>
#include <atomic>

namespace host {
namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleSignal(DWORD)
{
    g_stop.store(true);
    return TRUE;
}

} // namespace

void StopOnConsoleSignal()
{
    SetConsoleCtrlHandler(OnConsoleSignal, TRUE);
}

bool StopAsked()
{
    return g_stop.load();
}

void Pump(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!g_stop.load()) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)),
                                  QS_ALLINPUT);
    }
}

} // namespace host
