// The process clock behind Time::Now: the system's 32-bit millisecond counter plus a base, kept in two slots so that
// readers take no lock. Only a caller that finds no other caller inside writes the spare slot and switches to it.

#include "zebbase/time/time.h"

#include "zebbase/platform/clock.h"
#include "zebbase/thread/mutex.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zebbase {

namespace {

constexpr uint64_t CounterPeriod = uint64_t{1} << 32;

struct ClockSlot {
    std::atomic<uint32_t> lastReading{0};
    std::atomic<uint64_t> base{0};
};

struct Clock {
    std::atomic<bool> calibrated{false};
    ClockSlot slots[2];
    std::atomic<uint32_t> current{0};
    std::atomic<uint32_t> readers{0};
    Mutex calibration;
};

Clock& TheClock()
{
    // Holds no memory, so it may be destroyed at any time after the module's code last ran.
    static Clock clock;
    return clock;
}

// Called with the calibration mutex held.
void CalibrateLocked(Clock& clock, int64_t milliseconds, uint32_t reading)
{
    clock.calibrated.store(false);
    while (clock.readers.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t base = static_cast<uint64_t>(milliseconds) - reading;
    for (ClockSlot& slot : clock.slots) {
        slot.lastReading.store(reading);
        slot.base.store(base);
    }
    clock.calibrated.store(true);
}

int64_t SystemMilliseconds()
{
    return Time::SystemNow().ticks / Time::TicksPerMillisecond;
}

// The first Now calibrates against the system clock, unless a calibration ran meanwhile.
void EnsureCalibrated(Clock& clock)
{
    if (clock.calibrated.load())
        return;
    const std::scoped_lock lock(clock.calibration);
    if (clock.calibrated.load())
        return;
    CalibrateLocked(clock, SystemMilliseconds(), platform::MillisecondCounter());
}

} // namespace

void Time::Calibrate(int64_t value, uint32_t unitsPerMs)
{
    Clock& clock = TheClock();
    const uint32_t reading = platform::MillisecondCounter();
    const int64_t milliseconds = unitsPerMs == 0 ? SystemMilliseconds() : value / int64_t{unitsPerMs};
    const std::scoped_lock lock(clock.calibration);
    CalibrateLocked(clock, milliseconds, reading);
}

Time Time::Now()
{
    Clock& clock = TheClock();
    for (;;) {
        EnsureCalibrated(clock);
        const uint32_t others = clock.readers.fetch_add(1);
        // A calibration that began meanwhile waits for this caller to leave; it is then waited for above.
        if (!clock.calibrated.load()) {
            clock.readers.fetch_sub(1);
            continue;
        }
        // The slot is read before the counter, so that the reading is never older than the slot's.
        const uint32_t index = clock.current.load();
        const ClockSlot& slot = clock.slots[index];
        const uint32_t last = slot.lastReading.load();
        uint64_t base = slot.base.load();
        const uint32_t reading = platform::MillisecondCounter();
        if (reading < last)
            base += CounterPeriod;
        if (others == 0) {
            ClockSlot& spare = clock.slots[1 - index];
            spare.lastReading.store(reading);
            spare.base.store(base);
            clock.current.store(1 - index);
        }
        clock.readers.fetch_sub(1);
        return FromMilliseconds(static_cast<int64_t>(base + reading), 0);
    }
}

} // namespace zebbase
