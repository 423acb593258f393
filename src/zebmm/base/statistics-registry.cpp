/*
 * Maps names to statistics that it doesn't own, with the mutex held for each operation.
 */
#include "zebmm/base/statistics-registry.h"

#include <mutex>

namespace zebmm {

void StatisticsRegistry::Register(const std::string& name, StreamableStatistic* statistic)
{
    const std::scoped_lock lock(m_mutex);
    m_statistics.emplace(name, statistic);
}

void StatisticsRegistry::Unregister(const StreamableStatistic* statistic)
{
    const std::scoped_lock lock(m_mutex);
    // One statistic may stand under several names, so the scan compares the pointers.
    std::erase_if(m_statistics, [&](const auto& entry) { return entry.second == statistic; });
}

StreamableStatistic* StatisticsRegistry::Find(const std::string& name)
{
    const std::scoped_lock lock(m_mutex);
    const auto found = m_statistics.find(name);
    // The lock ends here, so the caller must keep the statistic alive itself.
    return found == m_statistics.end() ? nullptr : found->second;
}

} // namespace zebmm
