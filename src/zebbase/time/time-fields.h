// The calendar form of a time, as the operating system's calendar conversion fills it.
#pragma once

#include <cstdint>

namespace zebbase {

struct TimeFields {
    int32_t year = 0;
    int32_t month = 0;     // 1 to 12
    int32_t dayOfWeek = 0; // 0 is Sunday
    int32_t day = 0;       // of the month
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

} // namespace zebbase
