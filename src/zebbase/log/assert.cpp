#include "zebbase/log/assert.h"

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/log/log-dispatcher.h"
#include "zebbase/log/logger-info.h"

#include <atomic>
#include <cstdlib>

namespace zebbase {

namespace {

std::atomic<AssertionHandler>& Handler()
{
    static std::atomic<AssertionHandler> handler{&DefaultAssertionHandler};
    return handler;
}

constexpr int32_t AssertionLevel = 3;

} // namespace

bool AssertionFailed(const char* expression, const char* function, const char* file, uint32_t line)
{
    Handler().load()(expression, function, file, line);
    return true;
}

void DefaultAssertionHandler(const char* expression, const char* function, const char* file, uint32_t line)
{
    try {
        LogAssertionFailure(expression, function, file, line);
    } catch (...) {
    }
    std::abort();
}

AssertionHandler SetAssertionHandler(AssertionHandler handler)
{
    return Handler().exchange(handler);
}

void LogAssertionFailure(const char* expression, const char* function, const char* file, uint32_t line)
{
    if (!LogDispatcher::IsInstalled())
        return;
    LogDispatcher::InFlight().fetch_add(1);
    struct InFlightGuard {
        ~InFlightGuard() { LogDispatcher::InFlight().fetch_sub(1); }
    } guard;
    LogDispatcher* dispatcher = LogDispatcher::GetInstance();
    if (!LogDispatcher::IsInstalled() || !dispatcher)
        return;
    const DefaultHeapScope heap;
    auto* scope = new DynamicLoggerInfo(AssertionLevel, file ? file : "", "Assert", function ? function : "");
    CharChunk<char>* text = nullptr;
    try {
        CharStream<char> stream;
        stream << "Assertion " << (expression ? expression : "(nullptr)") << " failed! ";
        text = stream.ReleaseChunks();
    } catch (...) {
        delete scope;
        throw;
    }
    // Level 3 is delivered at once, on this thread, before the process ends.
    dispatcher->Log(scope, 0, line, AssertionLevel, text);
}

} // namespace zebbase
