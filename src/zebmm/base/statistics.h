// Named counters and histograms that the heaps keep of their use. Any thread updates them with atomic additions; the
// maxima are raised without a lock, best effort. A histogram's snapshot and reset exclude concurrent additions
// through its reader and writer counts.
#pragma once

#include "zebbase/text/char-stream.h"
#include "zebmm/base/typed-mutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace zebmm {

// Receives a statistic's group, name, kind and values.
class IStatisticsWriter {
public:
    virtual ~IStatisticsWriter() = default;
    virtual void WriteText(const std::string& text) = 0;
    virtual void WriteKind(std::uint32_t kind) = 0;
    virtual void WriteValues(std::span<const std::int64_t> values) = 0;
};

class StreamableStatistic {
public:
    explicit StreamableStatistic(std::string name) : m_name(std::move(name)) {}
    virtual ~StreamableStatistic() = default;

    virtual void Reset() = 0;
    // The group text, the name, then the kind and the values.
    virtual void Write(IStatisticsWriter& writer) const;
    virtual void Print(zebbase::CharStream<char>& out) const = 0;
    virtual void Print(std::ostream& out) const = 0;

    const std::string& GetName() const { return m_name; }
    const std::string& GetGroup() const { return m_group; }

private:
    std::string m_group;
    std::string m_name;
};

class CounterStatistic : public StreamableStatistic {
public:
    static constexpr std::uint32_t kKind = 3;

    using StreamableStatistic::StreamableStatistic;

    void Add(std::int32_t delta);
    std::int32_t Get() const { return m_count.load(); }
    std::int32_t GetMax() const { return m_max.load(); }

    void Reset() override;
    void Write(IStatisticsWriter& writer) const override;
    // count=N max=M, in both forms.
    void Print(zebbase::CharStream<char>& out) const override;
    void Print(std::ostream& out) const override;

private:
    std::atomic<std::int32_t> m_count{0};
    std::atomic<std::int32_t> m_max{0};
};

template <std::size_t Buckets>
class HistogramStatistic : public StreamableStatistic {
public:
    static constexpr std::uint32_t kKind = 4;

    using StreamableStatistic::StreamableStatistic;

    // Bucket min(index, Buckets), the last one counting what is out of range.
    void Add(std::size_t index, std::int32_t delta);
    // Copies the counters to the peak counters.
    void Snapshot();
    std::uint32_t Get(std::size_t index) const { return m_counters[index].load(); }
    std::uint32_t GetPeak(std::size_t index) const { return m_peaks[index]; }

    // Clears the peak counters only.
    void Reset() override;
    void Write(IStatisticsWriter& writer) const override;
    // Each bucket that is not 0 as "index=count ", then the out-of-range count; without the peaks.
    void Print(zebbase::CharStream<char>& out) const override;
    // The same with each peak counter in brackets.
    void Print(std::ostream& out) const override;

private:
    class WriterScope;

    TypedMutex<ReadWriteLock> m_mutex;
    std::atomic<std::int32_t> m_readers{0};
    std::atomic<std::int32_t> m_writers{0};
    std::array<std::atomic<std::uint32_t>, Buckets + 1> m_counters{};
    std::array<std::uint32_t, Buckets + 1> m_peaks{};
};

extern template class HistogramStatistic<1024>;

} // namespace zebmm
