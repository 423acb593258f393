// The one-shot signal that every request embeds: the thread that finishes the request signals it once, and at most one
// other thread waits for it. The state is atomic; the event exists only from the first Wait.
#pragma once

#include "zebbase/thread/event.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zebbase {

class FastSyncPoint {
public:
    enum State : uint32_t { Idle = 0, Waiting = 1, Signalled = 2 };

    // Returns at once when signalled already. A second concurrent waiter ends the process.
    void Wait();
    // A second signal ends the process: the request was finished twice.
    void Signal();

private:
    std::atomic<uint32_t> m_state{Idle};
    std::unique_ptr<Event> m_event;
};

} // namespace zebbase
