#include "zebbase/req/delay-request.h"

#include "zebbase/req/windows/pool-environment.h"

#include <atomic>

namespace zebbase {

namespace {

std::atomic<DelayTestHook> g_testHook{nullptr};

void RunTestHook(DelayRequest& request, DelayStep step)
{
    if (const auto hook = g_testHook.load(std::memory_order_acquire))
        hook(request, step);
}

VOID CALLBACK TimerCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER)
{
    pool::NoteThread();
    static_cast<DelayRequest*>(context)->OnTimer();
}

// Stops the timer, waits for a callback that is running, and closes it. Never call it on the timer's own callback.
void CloseTimer(PTP_TIMER timer)
{
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer, TRUE);
    CloseThreadpoolTimer(timer);
}

} // namespace

DelayTestHook SetDelayTestHook(DelayTestHook hook)
{
    return g_testHook.exchange(hook);
}

std::shared_ptr<IRequestWithReturnValue<void>> ReqDelay(const Time& delay)
{
    return std::make_shared<DelayRequest>(delay);
}

DelayRequest::~DelayRequest()
{
    ThreadPool::Unregister(this);
}

void DelayRequest::DoStart()
{
    auto self = shared_from_this();
    RunTestHook(*this, DelayStep::Starting);
    const std::scoped_lock lock(m_timerLock);
    if (GetStatus() == Status::Cancelling) {
        // A Cancel came before the timer was armed.
        m_state = TimerState::Closed;
        AsyncWorkHandler::Post([self] { self->CompleteCancel(); });
        return;
    }
    if (m_delay.IsUndefined() || m_delay.IsPlusInfinity() || !ThreadPool::Register(self)) {
        m_state = TimerState::Unarmed;
        return;
    }
    auto* timer = CreateThreadpoolTimer(TimerCallback, static_cast<DelayRequest*>(this), pool::Environment());
    if (!timer) {
        ThreadPool::Unregister(this);
        m_state = TimerState::Unarmed;
        return;
    }
    // A negative due time counts from now; a delay in the past, or minus infinity, fires at once.
    const int64_t units = m_delay.IsMinusInfinity() ? 0 : m_delay.To100Nanoseconds();
    const int64_t relative = units > 0 ? -units : 0;
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(relative);
    FILETIME dueTime{due.LowPart, due.HighPart};
    m_timer = timer;
    m_state = TimerState::Armed;
    m_self = self;
    SetThreadpoolTimer(timer, &dueTime, 0, 0);
}

void DelayRequest::OnTimer()
{
    std::shared_ptr<DelayRequest> self;
    PTP_TIMER timer;
    RunTestHook(*this, DelayStep::Firing);
    {
        const std::scoped_lock lock(m_timerLock);
        if (m_state != TimerState::Armed)
            return; // a cancel or the shutdown took the timer; it waits for this callback before closing it
        m_state = TimerState::Fired;
        timer = static_cast<PTP_TIMER>(std::exchange(m_timer, nullptr));
        self = std::move(m_self);
    }
    ThreadPool::Unregister(this);
    Succeed();
    // A timer may be closed from its own callback; the pool frees it when the callback returns.
    CloseThreadpoolTimer(timer);
}

bool DelayRequest::DoCancel()
{
    const std::scoped_lock lock(m_timerLock);
    switch (m_state) {
    case TimerState::Armed: {
        auto* timer = static_cast<PTP_TIMER>(std::exchange(m_timer, nullptr));
        m_state = TimerState::Closed;
        AsyncWorkHandler::Post([self = std::move(m_self), timer] {
            CloseTimer(timer);
            ThreadPool::Unregister(self.get());
            self->CompleteCancel();
        });
        break;
    }
    case TimerState::Unarmed:
        m_state = TimerState::Closed;
        AsyncWorkHandler::Post([self = shared_from_this()] { self->CompleteCancel(); });
        break;
    case TimerState::NotArmed: // DoStart has not reached the lock; it honours the Cancelling status
    case TimerState::Fired:    // the timer callback succeeds
    case TimerState::Closed:
        break;
    }
    return false;
}

void DelayRequest::StopForShutdown()
{
    PTP_TIMER timer = nullptr;
    std::shared_ptr<DelayRequest> self;
    {
        const std::scoped_lock lock(m_timerLock);
        if (m_state != TimerState::Armed)
            return;
        timer = static_cast<PTP_TIMER>(std::exchange(m_timer, nullptr));
        m_state = TimerState::Unarmed;
        self = std::move(m_self);
    }
    // Disarmed: the request stays Running until someone cancels it.
    CloseTimer(timer);
}

} // namespace zebbase
