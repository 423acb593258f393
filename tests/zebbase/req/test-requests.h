// Requests that a test finishes by hand, from any thread, for the tests of the request model.
#pragma once

#include "zebbase/log/assert.h"
#include "zebbase/req/enum-request.h"
#include "zebbase/req/request.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace test {

// For death tests: a failed assertion prints its expression, which the test matches, and ends the process.
inline void PrintAssertions()
{
    zebbase::SetAssertionHandler([](const char* expression, const char*, const char*, uint32_t) {
        std::fprintf(stderr, "Assertion %s failed!\n", expression);
        std::abort();
    });
}

// A single-result request whose work the test ends with Finish*. DoCancel reports what cancelStopsAtOnce says.
class ManualRequest : public zebbase::Request<int, ManualRequest> {
public:
    explicit ManualRequest(bool cancelStopsAtOnce = false) : m_cancelStopsAtOnce(cancelStopsAtOnce) {}

    void FinishSucceeded(int result)
    {
        m_result = result;
        Succeed();
    }
    void FinishFailed(const std::error_code& error) { Fail(error); }
    void FinishCancel() { CompleteCancel(); }

    std::atomic<int> starts{0};
    std::atomic<int> cancels{0};

private:
    void DoStart() override { ++starts; }
    bool DoCancel() override
    {
        ++cancels;
        return m_cancelStopsAtOnce;
    }

    const bool m_cancelStopsAtOnce;
};

// An enumerating request whose items and end the test produces.
class ManualEnum : public zebbase::EnumRequest<int, ManualEnum> {
public:
    void Produce(int item)
    {
        AddItem(item);
        Notify();
    }
    void AddItemForTest(int item) { AddItem(item); }
    void FinishSucceeded() { Succeed(); }
    void FinishFailed(const std::error_code& error) { Fail(error); }

    std::atomic<int> starts{0};

private:
    void DoStart() override { ++starts; }
};

} // namespace test

#include "zebbase/req/meta-request.h"

namespace test {

// A meta request whose start and handlers are the test's, with the framework's operations opened up.
template <class Base>
class OpenMeta : public zebbase::MetaRequest<Base> {
public:
    using Self = typename Base::ImplType;
    using zebbase::MetaRequest<Base>::MetaRequest;
    using zebbase::MetaRequestCore<Base>::CreateSubRequest;
    using zebbase::MetaRequestCore<Base>::StartSubRequest;
    using zebbase::MetaRequestCore<Base>::AdoptSubRequest;
    using zebbase::MetaRequestCore<Base>::DetachSubRequest;
    using zebbase::MetaRequestCore<Base>::CancelAllSubRequests;
    using zebbase::MetaRequestCore<Base>::SetFailed;
    using zebbase::MetaRequestCore<Base>::SetSucceeded;
    using zebbase::MetaRequestCore<Base>::IsTerminating;
    using zebbase::MetaRequestCore<Base>::RestoreAdoptedOutcome;
    using zebbase::MetaRequestCore<Base>::Defer;

    std::function<void(Self&)> onStart;
    std::atomic<int> terminations{0};

private:
    void DoStart() override
    {
        if (onStart)
            onStart(static_cast<Self&>(*this));
    }
    void OnTerminate() override { ++terminations; }
};

class TestMeta : public OpenMeta<zebbase::Request<int, TestMeta>> {
public:
    using OpenMeta::m_result;
    using OpenMeta::OpenMeta;
};

class TestEnumMeta : public OpenMeta<zebbase::EnumRequest<int, TestEnumMeta>> {
public:
    using OpenMeta::OpenMeta;
};

} // namespace test
