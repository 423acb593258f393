#include "zebbase/log/log-statement.h"

#include "zebbase/log/log-dispatcher.h"

namespace zebbase {

LogStatement::LogStatement(LoggerInfo& scope, int32_t level) : m_scope(scope), m_level(level)
{
    if (!LogDispatcher::IsInstalled())
        return;
    LogDispatcher::InFlight().fetch_add(1);
    // The dispatcher may have gone between the two tests; its last release waits for this count.
    if (!LogDispatcher::IsInstalled()) {
        LogDispatcher::InFlight().fetch_sub(1);
        return;
    }
    m_active = true;
    try {
        m_heap.emplace();
        m_stream.emplace();
    } catch (...) {
        m_heap.reset();
        LogDispatcher::InFlight().fetch_sub(1);
        throw;
    }
}

LogStatement::~LogStatement()
{
    if (!m_active)
        return;
    m_stream.reset();
    m_heap.reset();
    LogDispatcher::InFlight().fetch_sub(1);
}

void LogStatement::Hand(uint64_t instance, uint32_t line)
{
    LogDispatcher* dispatcher = LogDispatcher::GetInstance();
    if (!dispatcher)
        return;
    dispatcher->Log(&m_scope, instance, line, m_level, m_stream->ReleaseChunks());
}

} // namespace zebbase
