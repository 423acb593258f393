// The operating system's clocks and calendar. Any thread calls them; they hold no state.
#pragma once

#include "zebbase/time/time-fields.h"

#include <cstdint>

namespace zebbase::platform {

// The system's 32-bit millisecond counter, which wraps every 2^32 ms.
uint32_t MillisecondCounter();

// The system clock: 100 ns units since 1970-01-01 00:00:00 UTC.
int64_t SystemTime100ns();

// The calendar fields (UTC) of a FILETIME value: 100 ns units since 1601-01-01. False for values from 2^63 on.
bool FileTimeToFields(uint64_t fileTime, TimeFields& fields);

} // namespace zebbase::platform
