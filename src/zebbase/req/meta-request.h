// The base of a request whose work is done by sub-requests. The concrete request creates sub-requests in DoStart and in
// its handlers, and the framework decides the outcome: the one the request chose (SetFailed, SetSucceeded, Cancel),
// else the one adopted from its flagged sub-requests. It finishes once no sub-request is left.
//
// Locking: one recursive mutex, GetMutex(), guards everything here. Every entry point (Start, a sub-request's
// completion, a deferred start, CancelAllSubRequests, ExecuteLocked) takes it, runs its work, and releases it before
// it runs the actions deferred meanwhile and before it finishes the request. DoStart, the handlers and the hooks
// OnCancelAllSubRequests run with it held; OnTerminate and the request's own completion callback run without it. No
// mutex is held while a sub-request is started or cancelled, so a sub-request may finish inside its Start or Cancel.
//
// Lifetime: a started sub-request's callback and every running entry point hold the meta request. A meta request
// waiting on a sub-request that never ends stays alive: a read stream ends only when its socket is closed.
//
//     class Greeting : public zebbase::MetaRequest<zebbase::Request<std::string, Greeting>> {
//     public:
//         Greeting() : MetaRequest(true) {}
//     private:
//         void DoStart() override
//         {
//             const auto delay = CreateSubRequest([] { return ReqDelay(Time::FromMilliseconds(90)); });
//             StartSubRequest(delay, &Greeting::OnDelay);
//         }
//         void OnDelay(const std::shared_ptr<IRequestWithReturnValue<void>>&) { m_result = "hello"; }
//     };
#pragma once

#include "zebbase/base/inline-queue.h"
#include "zebbase/log/assert.h"
#include "zebbase/req/enum-request.h"
#include "zebbase/req/error-category.h"
#include "zebbase/req/request.h"
#include "zebbase/thread/recursive-mutex.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zebbase {

struct SubRequestEntry {
    enum class State { Registered, Starting, Started };

    // Calls the concrete request's handler with the sub-request; set once the sub-request is being started.
    std::function<void()> callback;
    bool affectsResult = true;
    State state = State::Registered;
    // A cancel that arrived while the sub-request was inside its Start; carried out when Start has returned.
    bool cancelPending = false;
};

namespace detail {

template <class Base>
inline constexpr bool IsEnumerating = std::is_base_of_v<RequestWithEnumeratorType, Base>;

// A single-result request has no lock of its own; its meta request adds one. An enumerating one uses its own.
template <class Base, bool = IsEnumerating<Base>>
class MetaRequestMutex : public Base {
public:
    RecursiveMutex& GetMutex() const { return m_mutex; }

private:
    mutable RecursiveMutex m_mutex;
};

template <class Base>
class MetaRequestMutex<Base, true> : public Base {};

} // namespace detail

template <class Base>
class MetaRequestCore : public detail::MetaRequestMutex<Base> {
    static constexpr bool Enumerating = detail::IsEnumerating<Base>;

public:
    using Impl = typename Base::ImplType;

    explicit MetaRequestCore(bool autoTerminate) : m_autoTerminate(autoTerminate) {}
    MetaRequestCore(const MetaRequestCore&) = delete;
    MetaRequestCore& operator=(const MetaRequestCore&) = delete;

    void Start(const RequestCallback& callback) override
    {
        RunEntryPoint([&] {
            if constexpr (Enumerating) {
                RequestCallback finalCall;
                if (this->BeginStart(callback, finalCall))
                    this->DoStart();
                else if (finalCall)
                    Defer([this, finalCall] { finalCall(this->shared_from_this()); });
            } else {
                if (this->BeginStart(callback))
                    this->DoStart();
            }
        });
    }

    // Also waits until no entry point is running in the request, so that the waiter may destroy it.
    void Wait() override
    {
        Base::Wait();
        while (m_activeCallbacks.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    using detail::MetaRequestMutex<Base>::GetMutex;

    // Runs the functor inside the request's context from outside any entry point, for instance to fail it.
    void ExecuteLocked(const std::function<void()>& functor)
    {
        RunEntryPoint([&] {
            TakeSnapshot();
            functor();
            ApplyFailFast();
        });
    }

protected:
    // Registers the request that the factory makes, unstarted, unless the outcome is decided already (null then).
    // A flagged sub-request's outcome is adopted: the first failure fails this request, else a success succeeds it.
    template <class Factory>
    auto CreateSubRequest(Factory&& factory, bool affectsResult = true) -> decltype(factory())
    {
        const std::scoped_lock lock(GetMutex());
        if (IsTerminating())
            return nullptr;
        auto sub = factory();
        if (sub)
            m_subRequests.emplace(sub, SubRequestEntry{{}, affectsResult});
        return sub;
    }

    // Starts a sub-request from CreateSubRequest once the mutex is released. The handler is a member function of the
    // concrete request or a callable; it gets the sub-request with its own type each time it reports, and also when
    // its start was refused because the outcome had been decided (the sub-request is then Cancelled, never started).
    template <class Sub, class Handler>
    void StartSubRequest(const std::shared_ptr<Sub>& sub, Handler handler, std::function<void()> preStart = {})
    {
        if (!sub)
            return;
        Defer([this, sub, call = MakeHandlerCall(sub, std::move(handler)), preStart = std::move(preStart)] {
            RunDeferredStart(sub, call, preStart);
        });
    }

    // Takes over a running enumerating request that another owner detached; its items from now on reach the handler.
    template <class Sub, class Handler>
    void AdoptSubRequest(const std::shared_ptr<Sub>& sub, Handler handler, bool affectsResult = true)
    {
        if (!sub)
            return;
        const std::scoped_lock lock(GetMutex());
        if (IsTerminating()) {
            if (sub->GetStatus() == Status::Running)
                Defer([sub] { sub->Cancel(); });
            return;
        }
        m_subRequests[sub] =
            SubRequestEntry{MakeHandlerCall(sub, std::move(handler)), affectsResult, SubRequestEntry::State::Started};
        if (!sub->ReplaceCallback(MakeCompletion()))
            Defer([this, sub] { OnSubRequestFinished(sub); });
    }

    // Hands a running enumerating sub-request over to another owner. Until it is adopted its items are dropped.
    template <class Sub>
    std::shared_ptr<Sub> DetachSubRequest(const std::shared_ptr<Sub>& sub)
    {
        if (!sub)
            return nullptr;
        const std::scoped_lock lock(GetMutex());
        const auto it = m_subRequests.find(sub);
        if (it != m_subRequests.end()) {
            if (&it->second == m_dispatchingEntry)
                m_entryDetached = true;
            m_subRequests.erase(it);
        }
        sub->ReplaceCallback([sub](const std::shared_ptr<IRequest>&) {
            while (sub->Next()) {
            }
        });
        return sub;
    }

    template <class Action>
    void Defer(Action&& action)
    {
        const std::scoped_lock lock(GetMutex());
        m_deferred.EmplaceBack(std::forward<Action>(action));
    }

    // Chooses Cancelled when asked and nothing was chosen, drops the sub-requests never started and cancels the
    // others. Inside an entry point it only chooses, and does the rest once the mutex is released.
    void CancelAllSubRequests(bool setCancelled)
    {
        if (GetMutex().HasLock()) {
            if (setCancelled && m_chosen == FinalStatus::NotSet)
                m_chosen = FinalStatus::Cancelled;
            Defer([this] { CancelAllSubRequestsNow(false); });
            return;
        }
        CancelAllSubRequestsNow(setCancelled);
    }

    // The request fails with the error once its sub-requests have ended; a second call keeps the first error.
    void SetFailed(const std::error_code& error)
    {
        const std::scoped_lock lock(GetMutex());
        if (m_chosen == FinalStatus::Failed)
            return;
        m_chosen = FinalStatus::Failed;
        m_finalError = error;
        Defer([this] { CancelAllSubRequestsNow(false); });
    }

    // The request succeeds once its sub-requests have ended, whatever was chosen or adopted before.
    void SetSucceeded()
    {
        const std::scoped_lock lock(GetMutex());
        m_chosen = FinalStatus::Succeeded;
        Defer([this] { CancelAllSubRequestsNow(false); });
    }

    // True once an outcome is chosen, or a flagged sub-request has failed a request that terminates by itself.
    bool IsTerminating() const
    {
        return m_chosen != FinalStatus::NotSet || (m_autoTerminate && m_adopted == FinalStatus::Failed);
    }

    // Inside a handler: forgets what the reporting sub-request did to the adopted outcome and error.
    void RestoreAdoptedOutcome()
    {
        m_adopted = m_previousAdopted;
        m_finalError = m_previousError;
    }

    bool DoCancel() override
    {
        CancelAllSubRequests(true);
        return false;
    }

    // Run after every CancelAllSubRequests, with the mutex held.
    virtual void OnCancelAllSubRequests() {}
    // Run once, without the mutex, right before the request finishes.
    virtual void OnTerminate() {}

    // For the framework's own layers: run right before OnCancelAllSubRequests and OnTerminate.
    virtual void AfterCancelAll() {}
    virtual void BeforeTerminate() {}

private:
    template <class Work>
    void RunEntryPoint(Work&& work, bool mayFinish = true)
    {
        const auto self = this->shared_from_this();
        struct Count {
            std::atomic<uint32_t>& count;
            explicit Count(std::atomic<uint32_t>& c) : count(c) { ++count; }
            ~Count() { --count; }
        } active(m_activeCallbacks);
        Actions actions;
        bool finish = false;
        {
            const std::scoped_lock lock(GetMutex());
            work();
            finish = mayFinish && DecideFinish();
            actions = std::move(m_deferred);
        }
        for (; !actions.Empty(); actions.PopFront())
            actions.Front()();
        if (finish) {
            BeforeTerminate();
            this->OnTerminate();
            Terminate();
        }
    }

    // The first caller that finds the request able to finish gets true; every later one false.
    bool DecideFinish()
    {
        if (m_terminating || !m_subRequests.empty())
            return false;
        if (!m_autoTerminate && m_chosen == FinalStatus::NotSet)
            return false;
        const auto status = this->GetStatus();
        if (status != Status::Running && status != Status::Cancelling)
            return false;
        m_terminating = true;
        return true;
    }

    void TakeSnapshot()
    {
        m_previousAdopted = m_adopted;
        m_previousError = m_finalError;
    }

    void ApplyFailFast()
    {
        if (m_autoTerminate && m_adopted == FinalStatus::Failed && m_previousAdopted != FinalStatus::Failed)
            Defer([this] { CancelAllSubRequestsNow(false); });
    }

    template <class Sub, class Handler>
    std::function<void()> MakeHandlerCall(const std::shared_ptr<Sub>& sub, Handler handler)
    {
        if constexpr (std::is_member_function_pointer_v<Handler>)
            return [this, sub, handler] { std::invoke(handler, static_cast<Impl&>(*this), sub); };
        else
            return [sub, handler = std::move(handler)]() mutable { handler(sub); };
    }

    RequestCallback MakeCompletion()
    {
        return [self = this->shared_from_this()](const std::shared_ptr<IRequest>& sub) {
            self->OnSubRequestFinished(sub);
        };
    }

    void RunDeferredStart(const std::shared_ptr<IRequest>& sub, const std::function<void()>& call,
                          const std::function<void()>& preStart)
    {
        bool start = false;
        RunEntryPoint([&] {
            const auto it = m_subRequests.find(sub);
            if (it != m_subRequests.end() && it->second.state != SubRequestEntry::State::Registered)
                return; // started twice
            if (it == m_subRequests.end() || IsTerminating()) {
                if (it != m_subRequests.end())
                    m_subRequests.erase(it);
                RequestAccess::MarkRefused(*sub);
                m_sawCancelledSubRequest = true;
                call();
                return;
            }
            it->second.state = SubRequestEntry::State::Starting;
            it->second.callback = call;
            start = true;
        });
        if (!start)
            return;
        if (preStart)
            preStart();
        sub->Start(MakeCompletion());
        RunEntryPoint([&] {
            const auto it = m_subRequests.find(sub);
            if (it == m_subRequests.end() || it->second.state != SubRequestEntry::State::Starting)
                return;
            it->second.state = SubRequestEntry::State::Started;
            if (std::exchange(it->second.cancelPending, false))
                Defer([sub] { sub->Cancel(); });
        });
    }

    void OnSubRequestFinished(const std::shared_ptr<IRequest>& sub)
    {
        RunEntryPoint([&] {
            TakeSnapshot();
            const auto it = sub ? m_subRequests.find(sub) : m_subRequests.end();
            if (it == m_subRequests.end())
                return; // detached while its notification was under way
            auto& entry = it->second;
            const auto status = sub->GetStatus();
            if (entry.affectsResult)
                Adopt(status, sub->GetError());
            if (IsFinal(status)) {
                if (status == Status::Cancelled)
                    m_sawCancelledSubRequest = true;
                const auto callback = std::move(entry.callback);
                m_subRequests.erase(it);
                if (callback)
                    callback();
            } else {
                auto callback = std::exchange(entry.callback, nullptr);
                m_dispatchingEntry = &entry;
                if (callback)
                    callback();
                if (!m_entryDetached)
                    entry.callback = std::move(callback);
                m_entryDetached = false;
                m_dispatchingEntry = nullptr;
            }
            ApplyFailFast();
        });
    }

    void Adopt(Status status, const std::error_code& error)
    {
        if (status == Status::Failed) {
            m_adopted = FinalStatus::Failed;
            if (m_finalError.value() == 0)
                m_finalError = error;
        } else if (status == Status::Succeeded && m_adopted == FinalStatus::NotSet) {
            m_adopted = FinalStatus::Succeeded;
        }
    }

    void CancelAllSubRequestsNow(bool setCancelled)
    {
        std::vector<std::shared_ptr<IRequest>> started;
        RunEntryPoint(
            [&] {
                if (setCancelled && m_chosen == FinalStatus::NotSet)
                    m_chosen = FinalStatus::Cancelled;
                for (auto it = m_subRequests.begin(); it != m_subRequests.end();) {
                    switch (it->second.state) {
                    case SubRequestEntry::State::Registered:
                        it = m_subRequests.erase(it);
                        continue;
                    case SubRequestEntry::State::Starting:
                        it->second.cancelPending = true;
                        break;
                    case SubRequestEntry::State::Started:
                        started.push_back(it->first);
                        break;
                    }
                    ++it;
                }
            },
            false);
        for (const auto& sub : started)
            sub->Cancel();
        started.clear();
        RunEntryPoint([&] {
            AfterCancelAll();
            this->OnCancelAllSubRequests();
        });
    }

    // Ends the request with the chosen outcome, else the adopted one. Without either, sub-requests that ended
    // Cancelled (a closed socket) fail it, or cancel it when it was being cancelled; nothing at all is a fault of
    // the concrete request.
    void Terminate()
    {
        FinalStatus outcome;
        std::error_code error;
        {
            const std::scoped_lock lock(GetMutex());
            outcome = m_chosen != FinalStatus::NotSet ? m_chosen : m_adopted;
            error = m_finalError;
            if (outcome == FinalStatus::NotSet) {
                if (!m_sawCancelledSubRequest)
                    ZEBBASE_FAIL("Status is not set.");
                outcome = this->GetStatus() == Status::Cancelling ? FinalStatus::Cancelled : FinalStatus::Failed;
                error = MakeError(ErrorCode::RequestFailed);
            }
            if constexpr (Enumerating) {
                if (outcome == FinalStatus::Cancelled)
                    this->ChooseFinalStatus(FinalStatus::Cancelled);
            }
        }
        switch (outcome) {
        case FinalStatus::Failed:
            this->Fail(error);
            break;
        case FinalStatus::Succeeded:
            this->Succeed();
            break;
        default:
            if constexpr (Enumerating)
                this->Dispatch();
            else
                this->FinishCancelled();
            break;
        }
    }

    std::map<std::shared_ptr<IRequest>, SubRequestEntry> m_subRequests;
    const SubRequestEntry* m_dispatchingEntry = nullptr;
    bool m_entryDetached = false;
    using Actions = InlineQueue<std::function<void()>, 8>;
    Actions m_deferred;
    FinalStatus m_previousAdopted = FinalStatus::NotSet;
    std::error_code m_previousError;
    const bool m_autoTerminate;
    FinalStatus m_adopted = FinalStatus::NotSet;
    FinalStatus m_chosen = FinalStatus::NotSet;
    std::atomic<uint32_t> m_activeCallbacks{0};
    std::error_code m_finalError;
    bool m_terminating = false;
    bool m_sawCancelledSubRequest = false;
};

template <class Base>
class MetaRequest : public MetaRequestCore<Base> {
public:
    using MetaRequestCore<Base>::MetaRequestCore;
};

} // namespace zebbase
