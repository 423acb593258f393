/*
 * Stores each logged message as a LogLine, and gives the dispatch layer a static table that ties
 * the name Log to its number and method. Lines hands out a copy taken under the lock.
 */
#include "host/host-logger.h"

#include "comkit/bstr.h"
#include "idl/provisional.h"

namespace host {

HRESULT Logger::Log(LONG, BSTR function, LONG, LONG level, BSTR message)
{
    return comkit::Guard([&] {
        LogLine line{function != nullptr, std::wstring(comkit::View(function)), level,
                     std::wstring(comkit::View(message))};
        // Locked only once the texts are copied, so that other threads don't wait for that.
        const std::scoped_lock lock(m_mutex);
        m_lines.push_back(std::move(line));
    });
}

const comkit::DispatchTable<Logger>& Logger::Table(comkit::For<IOpenLogger>)
{
    static constexpr comkit::DispatchName names[] = {{L"Log", PROVISIONAL_DISPID_LOGGER_LOG}};
    static constexpr comkit::DispatchMember<Logger> members[] = {
        comkit::Member<Logger, PROVISIONAL_DISPID_LOGGER_LOG, &Logger::Log>()};
    static constexpr comkit::DispatchTable<Logger> table{names, members};
    return table;
}

std::vector<LogLine> Logger::Lines() const
{
    const std::scoped_lock lock(m_mutex);
    return m_lines;
}

} // namespace host
