// The log sink that writes each record into the host's own log. The log dispatcher calls Log from the "Logging"
// thread and from any thread that logs urgently; the core object empties the host logger at shut-down. The lock
// guards only the pointer: Log takes a counted copy under it and calls the host outside it.
#pragma once

#include <mutex>

#include "comkit/ptr.h"
#include "ombvopen.h"
#include "zebbase/log/log-entry.h"
#include "zebbase/thread/mutex.h"

namespace zebmm::com {

class OMBVLogger final : public zebbase::ILogger {
public:
    explicit OMBVLogger(IOpenLogger* logger) : m_logger(logger) {}

    // Writes the record with the host's level; nothing once the logger is released. Never throws.
    void Log(const zebbase::LogEntry& entry) override;
    // Lets go of the host's logger; a call that is under way keeps its own reference until it returns.
    void ReleaseLogger();

    // The host's level of a record level: 0 to 4 become 3, 2, 1, 0, 0.
    static LONG HostLevel(std::int32_t level) noexcept;

private:
    zebbase::Mutex m_mutex;
    comkit::Ptr<IOpenLogger> m_logger;
};

} // namespace zebmm::com
