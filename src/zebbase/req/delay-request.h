// A request without a result that succeeds once a span of time has elapsed: the system's only timer, driven by a
// one-shot pool timer. Time-outs are built by letting a delay race an operation inside a meta request.
//
// Cancel never blocks: a posted work item waits for a running timer callback, closes the timer and completes the
// cancel. A delay that fires while Cancelling succeeds. An infinite or undefined delay arms no timer and waits for
// Cancel. The small lock guards the timer from its creation to its closing; the request holds itself while armed.
#pragma once

#include "zebbase/req/request.h"
#include "zebbase/req/thread-pool.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/time/time.h"

#include <memory>
#include <mutex>

namespace zebbase {

class DelayRequest;

// Test seam: a hook called on entering DoStart (Starting) and the timer's callback (Firing), on their threads and
// before either takes the timer lock, so that a test can hold a delay inside its race; null in production.
enum class DelayStep { Starting, Firing };
using DelayTestHook = void (*)(DelayRequest& request, DelayStep step);
// Returns the previous hook.
DelayTestHook SetDelayTestHook(DelayTestHook hook);

class DelayRequest : public Request<void, DelayRequest>, public IPoolClient {
public:
    explicit DelayRequest(const Time& delay) : m_delay(delay) {}
    ~DelayRequest() override;

    void StopForShutdown() override;
    // For the pool's timer callback.
    void OnTimer();

private:
    enum class TimerState { NotArmed, Armed, Fired, Unarmed, Closed };

    void DoStart() override;
    bool DoCancel() override;

    Mutex m_timerLock;
    void* m_timer = nullptr;
    TimerState m_state = TimerState::NotArmed;
    const Time m_delay;
    std::shared_ptr<DelayRequest> m_self;
};

std::shared_ptr<IRequestWithReturnValue<void>> ReqDelay(const Time& delay);

} // namespace zebbase
