#include "zebbase/log/log-dispatcher.h"

#include "zebbase/log/logger-info.h"
#include "zebbase/platform/thread.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace zebbase {

namespace {
constexpr auto BodyWakeUp = std::chrono::milliseconds(100);
constexpr auto FlushPoll = std::chrono::milliseconds(10);
constexpr auto InFlightPoll = std::chrono::milliseconds(1);
constexpr int32_t ImmediateLevel = 3;
std::atomic<LogDispatcher::QueueingHook> g_queueingHook{nullptr};
} // namespace

std::atomic<int32_t>& LogDispatcher::InFlight()
{
    static std::atomic<int32_t> count{0};
    return count;
}

LogDispatcher::QueueingHook LogDispatcher::SetQueueingHook(QueueingHook hook)
{
    return g_queueingHook.exchange(hook);
}

LogDispatcher::LogDispatcher() = default;

LogDispatcher::~LogDispatcher()
{
    Stop();
    // Statements that saw the dispatcher installed have to finish with it first.
    while (InFlight().load() > 0)
        std::this_thread::sleep_for(InFlightPoll);
    for (LogEntry& slot : m_ring)
        CharStream<char>::FreeChunkList(std::exchange(slot.text, nullptr));
}

void LogDispatcher::AddLogger(std::unique_ptr<ILogger> sink)
{
    const std::scoped_lock lock(m_sinksMutex);
    m_sinks.push_back(std::move(sink));
}

void LogDispatcher::Log(LoggerInfo* info, uint64_t instance, uint32_t line, int32_t level, CharChunk<char>* text)
{
    LogEntry entry;
    entry.info = info;
    entry.instance = instance;
    entry.line = line;
    entry.level = level;
    entry.text = text;
    entry.thread = platform::CurrentThreadId();
    try {
        entry.time = Time::Now();
    } catch (...) {
    }
    Dispatch(entry);
}

void LogDispatcher::Dispatch(const LogEntry& entry)
{
    // A sink that logs holds the sinks mutex, which the dispatcher's thread needs to free a slot: it is served at once.
    if (entry.level >= ImmediateLevel || m_synchronous.load() || m_sinksMutex.HasLock()) {
        DeliverAndFree(entry);
        return;
    }
    if (const auto hook = g_queueingHook.load(std::memory_order_acquire))
        hook();
    m_freeSlots.Acquire();
    {
        const std::scoped_lock lock(m_ringMutex);
        if (!m_synchronous.load()) {
            ++m_writeCounter;
            m_ring[m_writeCounter % RingSize] = entry;
            m_filledSlots.Release();
            return;
        }
    }
    // The thread stopped while this writer waited: the slot goes back and the record is delivered here.
    m_freeSlots.Release();
    DeliverAndFree(entry);
}

bool LogDispatcher::DeliverQueued()
{
    LogEntry entry;
    {
        const std::scoped_lock lock(m_ringMutex);
        if (m_readCounter == m_writeCounter)
            return false;
        ++m_readCounter;
        entry = std::exchange(m_ring[m_readCounter % RingSize], LogEntry{});
    }
    DeliverAndFree(entry);
    m_freeSlots.Release();
    return true;
}

void LogDispatcher::Deliver(const LogEntry& entry)
{
    if (entry.done) {
        entry.done->Set();
        return;
    }
    const std::scoped_lock lock(m_sinksMutex);
    for (const auto& sink : m_sinks) {
        try {
            sink->Log(entry);
        } catch (...) {
            // A sink's failures are its own; the other sinks still get the record.
        }
    }
}

void LogDispatcher::DeliverAndFree(const LogEntry& entry)
{
    Deliver(entry);
    CharStream<char>::FreeChunkList(entry.text);
    if (entry.info && !entry.info->IsStatic())
        delete entry.info;
}

void LogDispatcher::Run()
{
    // Counts that a stop or a drained record left behind belong to no record.
    while (m_filledSlots.TryAcquire()) {
    }
    m_synchronous.store(false);
    SignalStarted();
    while (!IsStopRequested()) {
        if (m_filledSlots.AcquireFor(BodyWakeUp) && !IsStopRequested())
            DeliverQueued();
    }
    // Writers that come now deliver at once, but wait for the sinks until the ring is empty, so that no record
    // overtakes one of its thread that was queued before.
    const std::scoped_lock sinks(m_sinksMutex);
    {
        const std::scoped_lock ring(m_ringMutex);
        m_synchronous.store(true);
    }
    while (DeliverQueued()) {
    }
}

void LogDispatcher::SignalStop()
{
    m_filledSlots.Release();
}

void LogDispatcher::Flush()
{
    Event done;
    LogEntry marker;
    marker.thread = platform::CurrentThreadId();
    marker.time = Time::Now();
    marker.done = &done;
    Dispatch(marker);
    if (!WasEverStarted())
        return;
    // A queued marker is delivered before the thread ends, so the event is no longer touched once it has.
    while (IsThreadAlive()) {
        if (done.WaitFor(FlushPoll))
            return;
    }
}

void LogDispatcher::Shutdown()
{
    // No wait for the statements in flight: while other threads log, their count may never be 0. A statement that
    // hands its record once the body has switched to synchronous delivery delivers it itself.
    if (WasEverStarted())
        Flush();
    RequestStop();
    Join();
}

} // namespace zebbase
