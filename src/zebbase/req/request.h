// The base of every request with at most one result. The concrete request Impl supplies DoStart (and DoCancel when it
// can stop its work) and ends with Succeed, Fail or CompleteCancel. The request has no lock: every transition is one
// atomic step, so Start, Cancel and the finish routines may run on different threads, and the first finish wins.
//
//     class TimerRequest : public zebbase::Request<int, TimerRequest> {
//         void DoStart() override { ...; m_result = 7; Succeed(); }
//     };
#pragma once

#include "zebbase/req/fast-sync-point.h"
#include "zebbase/req/irequest.h"

#include <memory>
#include <utility>

namespace zebbase {

// The result of a request, written by the concrete request before it calls Succeed.
template <class T, class Interface>
class RequestCore : public Interface {
public:
    T& GetResult() override { return m_result; }

protected:
    T m_result{};
};

template <class Interface>
class RequestCore<void, Interface> : public Interface {};

template <class T, class Impl, class Interface = IRequestWithReturnValue<T>>
class Request : public RequestCore<T, Interface>, public std::enable_shared_from_this<Impl> {
public:
    using ImplType = Impl;
    using InterfaceType = Interface;

    void Start(const RequestCallback& callback) override
    {
        if (!BeginStart(callback))
            return;
        DoStart();
    }

    void Wait() override { m_sync.Wait(); }

    void Cancel() override
    {
        auto running = Status::Running;
        if (!this->m_status.compare_exchange_strong(running, Status::Cancelling))
            return;
        if (DoCancel())
            CompleteCancel();
    }

protected:
    virtual void DoStart() = 0;
    // True when the work stopped at once; false when the request will be finished later.
    virtual bool DoCancel() { return false; }

    // Each of them ends the request from Running or Cancelling (CompleteCancel only from Cancelling); a request that
    // is final already is left as it is.
    void Succeed() { Finish(Status::Succeeded, {}); }
    void Fail(const std::error_code& error) { Finish(Status::Failed, error); }
    void CompleteCancel() { Finish(Status::Cancelled, {}); }
    // Ends the request Cancelled also from Running: its work was aborted without Cancel (a closed socket).
    void FinishCancelled()
    {
        auto running = Status::Running;
        this->m_status.compare_exchange_strong(running, Status::Cancelling);
        CompleteCancel();
    }

    // Stores the callback and makes the request Running. False, and nothing changed, when it had been started.
    bool BeginStart(const RequestCallback& callback)
    {
        if (&callback != &m_callback)
            m_callback = callback;
        auto initialized = Status::Initialized;
        return this->m_status.compare_exchange_strong(initialized, Status::Running);
    }

private:
    void Finish(Status to, const std::error_code& error)
    {
        const auto from = this->m_status.load();
        const bool allowed = to == Status::Cancelled ? from == Status::Cancelling
                                                     : from == Status::Running || from == Status::Cancelling;
        if (!allowed || m_finished.exchange(true))
            return;
        // The winner writes the error before anyone can read Failed, and keeps the request alive to the end.
        if (to == Status::Failed)
            this->m_error = error;
        const std::shared_ptr<Impl> self = m_callback ? this->shared_from_this() : this->weak_from_this().lock();
        this->m_status.store(to);
        if (m_callback) {
            m_callback(self);
            auto callback = std::exchange(m_callback, nullptr);
        }
        m_sync.Signal();
    }

    RequestCallback m_callback;
    FastSyncPoint m_sync;
    std::atomic<bool> m_finished{false};
};

} // namespace zebbase
