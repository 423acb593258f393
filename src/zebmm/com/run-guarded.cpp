#include "zebmm/com/run-guarded.h"

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/log/log-statement.h"

namespace zebmm::com {

void RunEvent(ComFunctorBase& event) noexcept
{
    try {
        const zebbase::DefaultHeapScope heap;
        event.Invoke();
    } catch (...) {
        ZEBBASE_LOG(3, "An event failed; the next one runs");
    }
}

void RunTimerCallback(const std::function<void()>& callback) noexcept
{
    try {
        const zebbase::DefaultHeapScope heap;
        callback();
    } catch (...) {
        ZEBBASE_LOG(3, "A timer callback failed; the timer goes on");
    }
}

} // namespace zebmm::com
