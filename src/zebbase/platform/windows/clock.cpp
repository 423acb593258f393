/*
 * Reads the Windows clocks and converts between FILETIME values, Unix-based time and calendar
 * fields.
 */
#include "zebbase/platform/clock.h"

#include <windows.h>

#include <timeapi.h>

namespace zebbase::platform {

namespace {
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t UnixEpochInFileTime = 116'444'736'000'000'000;
} // namespace

uint32_t MillisecondCounter()
{
    // Take differences in 32-bit unsigned arithmetic, which survives the wrap: 0x10 - 0xFFFFFFF0
    // is 32 ms.
    return timeGetTime();
}

int64_t SystemTime100ns()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t value = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    // Signed before the subtraction, so a clock set before 1970 gives a negative value.
    return static_cast<int64_t>(value) - UnixEpochInFileTime;
}

bool FileTimeToFields(uint64_t fileTime, TimeFields& fields)
{
    FILETIME value;
    value.dwLowDateTime = static_cast<DWORD>(fileTime);
    value.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME system;
    // On failure the caller's fields stay untouched.
    if (!FileTimeToSystemTime(&value, &system))
        return false;
    fields = {system.wYear, system.wMonth,  system.wDayOfWeek, system.wDay,
              system.wHour, system.wMinute, system.wSecond,    system.wMilliseconds};
    return true;
}

} // namespace zebbase::platform
