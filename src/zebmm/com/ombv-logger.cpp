#include "zebmm/com/ombv-logger.h"

#include "comkit/bstr.h"
#include "zebbase/log/logger-info.h"
#include "zebbase/platform/text.h"

namespace zebmm::com {
namespace {

comkit::Bstr AnsiBstr(std::string_view text)
{
    return comkit::Bstr(zebbase::platform::AnsiToWide(text));
}

} // namespace

LONG OMBVLogger::HostLevel(std::int32_t level) noexcept
{
    switch (level) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

void OMBVLogger::Log(const zebbase::LogEntry& entry)
{
    comkit::Ptr<IOpenLogger> logger;
    {
        const std::scoped_lock lock(m_mutex);
        logger = m_logger;
    }
    if (!logger)
        return;
    try {
        comkit::Bstr function; // a record without a log site gives a null text
        if (entry.info) {
            const char* name = entry.info->GetFunctionName();
            function = AnsiBstr(name ? name : "");
        }
        const auto message = AnsiBstr(entry.Text());
        logger->Log(0, function.Get(), 0, HostLevel(entry.level), message.Get());
    } catch (...) {
        // A record that can't be converted is dropped; the sink stays usable.
    }
}

void OMBVLogger::ReleaseLogger()
{
    comkit::Ptr<IOpenLogger> released;
    const std::scoped_lock lock(m_mutex);
    released = std::move(m_logger);
}

} // namespace zebmm::com
