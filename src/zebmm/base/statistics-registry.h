// A named collection of statistics, reached through a heap-bound pointer. Any thread may register and unregister;
// the registry's typed mutex guards its map.
#pragma once

#include "zebmm/base/statistics.h"
#include "zebmm/base/typed-mutex.h"

#include <map>
#include <string>

namespace zebmm {

class StatisticsRegistry {
public:
    // A name already present keeps its first statistic.
    void Register(const std::string& name, StreamableStatistic* statistic);
    // Removes every name under which statistic stands.
    void Unregister(const StreamableStatistic* statistic);
    StreamableStatistic* Find(const std::string& name);

private:
    std::map<std::string, StreamableStatistic*> m_statistics;
    TypedMutex<StatisticsRegistry> m_mutex;
};

} // namespace zebmm
