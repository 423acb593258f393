// What a test of a long run watches of its own process: the handles that it holds and the threads that it runs. Any
// thread calls them.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>

namespace test {

// Wine's GetProcessHandleCount gives 0, so each possible handle value up to this one is tried.
constexpr std::uintptr_t kLargestHandle = 0x40000;

inline DWORD OpenHandles()
{
    DWORD count = 0;
    for (std::uintptr_t value = 4; value < kLargestHandle; value += 4) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
    }
    return count;
}

inline DWORD OwnThreads()
{
    DWORD count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

} // namespace test
