// The process-wide carrier of log records from the threads that log to the sinks. Records of levels 0 to 2 wait in a
// ring of 256 slots for the dispatcher's own thread; records of levels 3 and 4, and every record while that thread
// does not run, are delivered at once on the thread that logs. The sinks mutex serialises delivery and registration,
// the ring mutex the writers of the ring and the switches between queued and synchronous delivery.
#pragma once

#include "zebbase/base/singleton-traits.h"
#include "zebbase/log/log-entry.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/thread/semaphore.h"
#include "zebbase/thread/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zebbase {

class LogDispatcher : public Thread, public SingletonTraits<LogDispatcher> {
public:
    static constexpr uint32_t RingSize = 256;

    LogDispatcher();
    // Stops the thread, which delivers what is queued, and frees the sinks.
    ~LogDispatcher() override;

    // Sinks stay registered for the dispatcher's life and receive records in the order of registration.
    void AddLogger(std::unique_ptr<ILogger> sink);

    // Stamps the record with Now and the calling thread, and dispatches it. Takes over the text.
    void Log(LoggerInfo* info, uint64_t instance, uint32_t line, int32_t level, CharChunk<char>* text);
    // Takes over the record's text and, for a dynamic scope, the scope. A full ring blocks the caller.
    void Dispatch(const LogEntry& entry);

    // Returns once every record queued before has been delivered, or the thread no longer runs.
    void Flush();
    // Delivers what is queued and stops the thread. Records are delivered on the thread that logs from then on, until
    // the next Start.
    void Shutdown();

    // Logging statements between testing the singleton and handing over their record.
    static std::atomic<int32_t>& InFlight();

    // Test seam: called on the writer's thread once it has chosen to queue its record, before it waits for a slot;
    // null in production. Returns the previous hook.
    using QueueingHook = void (*)();
    static QueueingHook SetQueueingHook(QueueingHook hook);

protected:
    void Run() override;
    void SignalStop() override;

private:
    bool DeliverQueued();
    void Deliver(const LogEntry& entry);
    void DeliverAndFree(const LogEntry& entry);

    std::vector<std::unique_ptr<ILogger>> m_sinks;
    RecursiveMutex m_sinksMutex;
    RecursiveMutex m_ringMutex;
    std::atomic<bool> m_synchronous{true};
    LogEntry m_ring[RingSize];
    Semaphore m_freeSlots{RingSize};
    Semaphore m_filledSlots{0};
    uint32_t m_writeCounter = 0; // both under the ring mutex
    uint32_t m_readCounter = 0;
};

} // namespace zebbase
