// The interfaces through which every asynchronous operation is started, waited for and cancelled. Any thread may call
// them; the status is atomic and the error is written once, by the finish that wins, before the final status shows.
#pragma once

#include "zebbase/req/status.h"

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>

namespace zebbase {

class IRequest;

// Called once when a request ends, and for an enumerating request also for each batch of items. It gets the request.
using RequestCallback = std::function<void(const std::shared_ptr<IRequest>&)>;

class IRequest {
public:
    IRequest() = default;
    IRequest(const IRequest&) = delete;
    IRequest& operator=(const IRequest&) = delete;
    virtual ~IRequest() = default;

    // Stores the callback and begins the work. The callback may run before Start returns.
    virtual void Start(const RequestCallback& callback) = 0;
    // Blocks until the request has ended and its callback has returned. Never call it on a pool thread.
    virtual void Wait() = 0;
    // Asks the request to stop; it may still succeed or fail. A final request is left alone.
    virtual void Cancel() = 0;

    Status GetStatus() const { return m_status.load(); }
    // Meaningful once the status is Failed.
    const std::error_code& GetError() const { return m_error; }

protected:
    std::atomic<Status> m_status{Status::Initialized};
    std::error_code m_error;

private:
    friend struct RequestAccess;
};

// What the framework does to requests that are not its own kind (a sub-request that a meta request refuses to start).
struct RequestAccess {
    static void MarkRefused(IRequest& request) { request.m_status.store(Status::Cancelled); }
};

struct RequestWithReturnValueType {};
struct RequestWithEnumeratorType {};

// A request that yields one result, readable once the status is Succeeded.
template <class T>
class IRequestWithReturnValue : public IRequest, public RequestWithReturnValueType {
public:
    virtual T& GetResult() = 0;
};

template <>
class IRequestWithReturnValue<void> : public IRequest, public RequestWithReturnValueType {};

// A request that yields a stream of items. Inside its callback the consumer calls Next until it gives false and reads
// each item with Get.
template <class T>
class IRequestWithEnumerator : public IRequest, public RequestWithEnumeratorType {
public:
    using Item = T;

    virtual bool Next() = 0;
    virtual T& Get() = 0;
    virtual const T& Get() const = 0;
    // Installs another callback while the request runs; false once it is final.
    virtual bool ReplaceCallback(const RequestCallback& callback) = 0;
};

} // namespace zebbase
