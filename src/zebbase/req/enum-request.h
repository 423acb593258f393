// The base of every request that yields a stream of items. A producer appends items with AddItem and calls Notify; the
// framework then calls the consumer's callback, one thread at a time and without the request's mutex held, once per
// batch, and a last time when the request is final. The mutex guards the items, the callbacks and the flags; it is
// recursive, so the consumer may call Next, Get, ReplaceCallback or Cancel inside its callback.
#pragma once

#include "zebbase/base/inline-queue.h"
#include "zebbase/log/assert.h"
#include "zebbase/req/fast-sync-point.h"
#include "zebbase/req/irequest.h"
#include "zebbase/thread/recursive-mutex.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zebbase {

// The consumer's callback. A callback set while it runs takes effect when that call ends.
struct EnumRequestCallbacks {
    bool inCall = false;
    bool replaced = false;
    RequestCallback callback;
    RequestCallback pending;

    // Gives back the callback that the caller must destroy after releasing the mutex.
    RequestCallback Set(RequestCallback next)
    {
        if (inCall) {
            pending = std::move(next);
            replaced = true;
            return nullptr;
        }
        return std::exchange(callback, std::move(next));
    }

    RequestCallback EndCall()
    {
        inCall = false;
        if (!replaced)
            return nullptr;
        replaced = false;
        auto ran = std::exchange(callback, std::move(pending));
        pending = nullptr;
        return ran;
    }
};

template <class T, class Impl, class Interface = IRequestWithEnumerator<T>>
class EnumRequestCore : public Interface, public std::enable_shared_from_this<Impl> {
public:
    using ImplType = Impl;
    using InterfaceType = Interface;
    using Items = InlineQueue<T, 4>;

    void Start(const RequestCallback& callback) override
    {
        RequestCallback finalCall;
        if (BeginStart(callback, finalCall))
            DoStart();
        else if (finalCall)
            finalCall(this->shared_from_this());
    }

    void Wait() override { m_sync.Wait(); }

    void Cancel() override
    {
        {
            const std::scoped_lock lock(GetMutex());
            const auto status = this->m_status.load();
            if (status != Status::Initialized && status != Status::Running)
                return;
            this->m_status.store(Status::Cancelling);
        }
        if (DoCancel())
            CompleteCancel();
    }

    bool Next() override
    {
        std::optional<T> removed; // destroyed after the mutex is released
        bool hasCurrent;
        {
            const std::scoped_lock lock(GetMutex());
            if (m_hasCurrent) {
                removed.emplace(std::move(m_items.Front()));
                m_items.PopFront();
            }
            m_hasCurrent = !m_items.Empty();
            hasCurrent = m_hasCurrent;
        }
        return hasCurrent;
    }

    T& Get() override
    {
        const std::scoped_lock lock(GetMutex());
        return m_items.Front();
    }

    const T& Get() const override
    {
        const std::scoped_lock lock(GetMutex());
        return m_items.Front();
    }

    bool ReplaceCallback(const RequestCallback& callback) override
    {
        RequestCallback old;
        const std::scoped_lock lock(GetMutex());
        if (IsFinal(this->m_status.load()) || m_finalDelivered)
            return false;
        old = m_callbacks.Set(callback);
        return true;
    }

    virtual RecursiveMutex& GetMutex() const { return m_mutex; }

protected:
    virtual void DoStart() = 0;
    // True when the work stopped at once (the default); false when CompleteCancel follows later.
    virtual bool DoCancel() { return true; }
    // Chooses Cancelled when the request is Cancelling and nothing else was chosen, then delivers it.
    virtual void CompleteCancel()
    {
        {
            const std::scoped_lock lock(GetMutex());
            if (this->m_status.load() == Status::Cancelling && m_finalStatus == FinalStatus::NotSet)
                m_finalStatus = FinalStatus::Cancelled;
        }
        Dispatch();
    }
    virtual bool HasItems() const { return !m_items.Empty(); }
    virtual Items TakeItems()
    {
        m_hasCurrent = false;
        return std::exchange(m_items, Items{});
    }

    void AddItem(T&& item)
    {
        const std::scoped_lock lock(GetMutex());
        m_items.PushBack(std::move(item));
    }

    void AddItem(const T& item)
    {
        const std::scoped_lock lock(GetMutex());
        m_items.PushBack(item);
    }

    void Notify()
    {
        {
            const std::scoped_lock lock(GetMutex());
            const auto status = this->m_status.load();
            if (status != Status::Running && status != Status::Cancelling)
                return;
        }
        Dispatch();
    }

    // Chooses Succeeded, also over another choice, and delivers it.
    void Succeed()
    {
        {
            const std::scoped_lock lock(GetMutex());
            m_finalStatus = FinalStatus::Succeeded;
        }
        Dispatch();
    }

    // Stores the error; the first failure decides the status. A final request keeps its outcome.
    void Fail(const std::error_code& error)
    {
        {
            const std::scoped_lock lock(GetMutex());
            if (m_finalDelivered && this->m_status.load() != Status::Failed)
                return;
            this->m_error = error;
            if (this->m_status.load() == Status::Failed || m_finalStatus == FinalStatus::Failed)
                return;
            m_finalStatus = FinalStatus::Failed;
        }
        Dispatch();
    }

    // Chooses an outcome without delivering it; the caller dispatches once it has released the mutex.
    void ChooseFinalStatus(FinalStatus status) { m_finalStatus = status; }
    FinalStatus GetFinalStatus() const { return m_finalStatus; }

    // Stores the callback and makes the request Running; true when DoStart is to follow. A request that ended before
    // it was started gets its one final call through finalCall, which the caller makes without the mutex.
    bool BeginStart(const RequestCallback& callback, RequestCallback& finalCall)
    {
        RequestCallback old;
        const std::scoped_lock lock(GetMutex());
        m_callbacks.inCall = false;
        m_callbacks.replaced = false;
        m_callbacks.pending = nullptr;
        if (&callback != &m_callbacks.callback)
            old = std::exchange(m_callbacks.callback, callback);
        const auto status = this->m_status.load();
        if (status == Status::Initialized) {
            this->m_status.store(Status::Running);
            return true;
        }
        if (IsFinal(status) && m_finalDelivered && !m_dispatching)
            finalCall = std::exchange(m_callbacks.callback, [](const std::shared_ptr<IRequest>&) {});
        return false;
    }

    // Calls the consumer while items are queued, and once more when a final status is chosen. One thread at a time.
    void Dispatch()
    {
        const std::shared_ptr<IRequest> self = this->shared_from_this();
        std::vector<RequestCallback> destroy;
        Items dropped;
        std::unique_lock lock(GetMutex());
        m_dispatchAgain = true;
        if (m_dispatching)
            return;
        do {
            m_dispatchAgain = false;
            if (m_callbacks.callback && HasItems()) {
                Call(lock, self, destroy);
                if (m_dispatchAgain)
                    continue;
            }
            if (m_finalStatus == FinalStatus::NotSet || m_finalDelivered)
                continue;
            // A final status is reached once and never left.
            m_finalDelivered = true;
            this->m_status.store(FinalStatusToStatus(m_finalStatus));
            if (m_callbacks.callback)
                Call(lock, self, destroy);
            dropped = TakeItems();
            m_hasCurrent = false;
            destroy.push_back(m_callbacks.Set([](const std::shared_ptr<IRequest>&) {}));
            m_sync.Signal();
        } while (m_dispatchAgain);
        lock.unlock();
    }

    bool m_hasCurrent = false;

private:
    void Call(std::unique_lock<RecursiveMutex>& lock, const std::shared_ptr<IRequest>& self,
              std::vector<RequestCallback>& destroy)
    {
        m_dispatching = true;
        m_callbacks.inCall = true;
        lock.unlock();
        m_callbacks.callback(self);
        lock.lock();
        // Only a callback replaced during the call is left to destroy; the list stays empty, and unallocated, else.
        if (auto ran = m_callbacks.EndCall())
            destroy.push_back(std::move(ran));
        m_dispatching = false;
    }

    EnumRequestCallbacks m_callbacks;
    FinalStatus m_finalStatus = FinalStatus::NotSet;
    Items m_items;
    bool m_dispatchAgain = false;
    bool m_dispatching = false;
    bool m_finalDelivered = false;
    FastSyncPoint m_sync;
    mutable RecursiveMutex m_mutex;
};

template <class T, class Impl, class Interface = IRequestWithEnumerator<T>>
class EnumRequest : public EnumRequestCore<T, Impl, Interface> {};

} // namespace zebbase
