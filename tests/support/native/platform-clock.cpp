// Native stand-ins of the clock functions, on the C library's clocks and with the proleptic Gregorian calendar.

#include "zebbase/platform/clock.h"

#include "../scripted-clock.h"

#include <chrono>
#include <mutex>
#include <time.h>

namespace test {

namespace {
// Both statics are made at first use, so a call during the start-up of another file finds them
// ready.
std::mutex& CounterMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::function<uint32_t()>& Script()
{
    static std::function<uint32_t()> script;
    return script;
}
} // namespace

// An empty function ends the script, and MillisecondCounter goes back to the monotonic clock.
void ScriptMillisecondCounter(std::function<uint32_t()> counter)
{
    const std::scoped_lock lock(CounterMutex());
    Script() = std::move(counter);
}

} // namespace test

namespace zebbase::platform {

uint32_t MillisecondCounter()
{
    // The script is copied under the lock and called without it, so it may itself call
    // ScriptMillisecondCounter without a deadlock.
    std::function<uint32_t()> script;
    {
        const std::scoped_lock lock(test::CounterMutex());
        script = test::Script();
    }
    if (script)
        return script();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, so the counter wraps after about 49.7 days: at 4,294,968
    // seconds it reads 704.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

int64_t SystemTime100ns()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // This count starts at 1970-01-01, whereas FileTimeToFields counts from 1601-01-01.
    return static_cast<int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

bool FileTimeToFields(uint64_t fileTime, TimeFields& fields)
{
    // A value with the top bit set is refused, and the fields stay as they were.
    if (fileTime >= uint64_t{1} << 63)
        return false;
    constexpr uint64_t UnitsPerMillisecond = 10'000;
    constexpr uint64_t MillisecondsPerDay = 86'400'000;
    const uint64_t milliseconds = fileTime / UnitsPerMillisecond;
    const auto days = static_cast<int64_t>(milliseconds / MillisecondsPerDay);
    const uint64_t ofDay = milliseconds % MillisecondsPerDay;
    // 1601-01-01 was a Monday and lies 134774 days before 1970-01-01.
    const std::chrono::sys_days day{std::chrono::days(days - 134'774)};
    const std::chrono::year_month_day date{day};
    fields.year = static_cast<int32_t>(date.year());
    fields.month = static_cast<int32_t>(static_cast<unsigned>(date.month()));
    fields.day = static_cast<int32_t>(static_cast<unsigned>(date.day()));
    // Sunday is 0, so day 0 gives 1. A file time of 116444736000000000 is day 134774, which gives
    // 1970-01-01 and 134775 % 7 = 4, a Thursday.
    fields.dayOfWeek = static_cast<int32_t>((days + 1) % 7);
    fields.hour = static_cast<int32_t>(ofDay / 3'600'000);
    fields.minute = static_cast<int32_t>(ofDay / 60'000 % 60);
    fields.second = static_cast<int32_t>(ofDay / 1000 % 60);
    fields.millisecond = static_cast<int32_t>(ofDay % 1000);
    return true;
}

} // namespace zebbase::platform
