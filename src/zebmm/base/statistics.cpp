/*
 * Updates, serialises and prints counters and histograms. A counter adds atomically and then
 * raises its maximum in a compare-and-swap loop. A histogram lets additions run side by side by
 * counting them as readers; Snapshot and Reset hold the mutex, announce themselves in the writer
 * count and wait until the readers are gone.
 */
#include "zebmm/base/statistics.h"

#include <mutex>
#include <thread>
#include <vector>

namespace zebmm {

void StreamableStatistic::Write(IStatisticsWriter& writer) const
{
    writer.WriteText(m_group);
    writer.WriteText(m_name);
}

void CounterStatistic::Add(std::int32_t delta)
{
    // fetch_add returns the value before the addition, so delta is added once more: from 4 with
    // delta 3, count is 7.
    const auto count = m_count.fetch_add(delta) + delta;
    auto max = m_max.load();
    // A failed exchange reloads max, so the loop ends when count is stored or another thread has
    // stored a maximum at least as high.
    while (count > max && !m_max.compare_exchange_weak(max, count)) {
    }
}

void CounterStatistic::Reset()
{
    m_count = 0;
    m_max = 0;
}

void CounterStatistic::Write(IStatisticsWriter& writer) const
{
    StreamableStatistic::Write(writer);
    writer.WriteKind(kKind);
    const std::int64_t values[] = {m_count.load(), m_max.load()};
    writer.WriteValues(values);
}

void CounterStatistic::Print(zebbase::CharStream<char>& out) const
{
    out << "count=" << m_count.load() << " max=" << m_max.load();
}

void CounterStatistic::Print(std::ostream& out) const
{
    out << "count=" << m_count.load() << " max=" << m_max.load();
}

// Holds the mutex and waits until no addition is under way; additions that start meanwhile wait on the mutex.
template <std::size_t Buckets>
class HistogramStatistic<Buckets>::WriterScope {
public:
    explicit WriterScope(HistogramStatistic& histogram) : m_histogram(histogram), m_lock(histogram.m_mutex)
    {
        // Raised before the readers are awaited, while Add() raises its reader count before it
        // looks at the writers: whichever comes second sees the other.
        ++m_histogram.m_writers;
        while (m_histogram.m_readers.load() != 0)
            std::this_thread::yield();
    }
    // The body runs before m_lock is released, so an addition waiting on the mutex finds the count
    // already lowered.
    ~WriterScope() { --m_histogram.m_writers; }

private:
    HistogramStatistic& m_histogram;
    std::scoped_lock<TypedMutex<ReadWriteLock>> m_lock;
};

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Add(std::size_t index, std::int32_t delta)
{
    ++m_readers;
    while (m_writers.load() != 0) {
        // Steps back before waiting; otherwise the writer would wait for this reader while the
        // reader waits for the writer's mutex.
        --m_readers;
        {
            const std::scoped_lock wait(m_mutex);
        }
        ++m_readers;
    }
    // The cast wraps modulo 2^32, so a delta of -1 takes one off. With 1024 buckets, index 5000
    // lands in counter 1024.
    m_counters[std::min(index, Buckets)].fetch_add(static_cast<std::uint32_t>(delta));
    --m_readers;
}

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Snapshot()
{
    const WriterScope scope(*this);
    for (std::size_t i = 0; i <= Buckets; ++i)
        m_peaks[i] = m_counters[i].load();
}

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Reset()
{
    const WriterScope scope(*this);
    m_peaks.fill(0);
}

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Write(IStatisticsWriter& writer) const
{
    StreamableStatistic::Write(writer);
    writer.WriteKind(kKind);
    std::vector<std::int64_t> values;
    // Counters first, then peaks, Buckets + 1 of each: 2050 values for 1024 buckets.
    values.reserve(2 * (Buckets + 1));
    for (const auto& counter : m_counters)
        values.push_back(counter.load());
    for (const auto peak : m_peaks)
        values.push_back(peak);
    writer.WriteValues(values);
}

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Print(zebbase::CharStream<char>& out) const
{
    if (!GetGroup().empty())
        out << "[" << GetGroup() << "] ";
    for (std::size_t i = 0; i < Buckets; ++i)
        if (const auto count = m_counters[i].load())
            out << i << "=" << count << " ";
    if (const auto count = m_counters[Buckets].load())
        out << "out of range =" << count;
}

template <std::size_t Buckets>
void HistogramStatistic<Buckets>::Print(std::ostream& out) const
{
    if (!GetGroup().empty())
        out << "[" << GetGroup() << "] ";
    for (std::size_t i = 0; i < Buckets; ++i)
        if (const auto count = m_counters[i].load())
            out << i << "=" << count << " (" << m_peaks[i] << ") ";
    if (const auto count = m_counters[Buckets].load())
        out << "out of range =" << count << " (" << m_peaks[Buckets] << ") ";
}

// The member definitions stand in this source file, so a bucket count used elsewhere needs its
// instantiation here.
template class HistogramStatistic<1024>;

} // namespace zebmm
