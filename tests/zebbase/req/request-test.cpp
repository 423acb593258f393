/*
 * Checks the basic life of a single request: it starts, may be asked to cancel, ends once with the
 * first finish, calls its callback and then releases the waiter. Most tests finish a manual
 * request themselves, either on the same thread to fix the order or on several threads to let the
 * finishes race. The others cover the error category, the helper that starts a request with a
 * typed handler, and the rule that one thread at a time may wait.
 */
#include "test-requests.h"

#include "zebbase/req/error-category.h"
#include "zebbase/req/start-request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using test::ManualRequest;
using zebbase::Status;

namespace {

std::error_code SystemError(int code)
{
    return {code, std::system_category()};
}

} // namespace

// Codes without a name, among them 0 and negative ones, are printed as their number.
TEST(ErrorCategory, NamesItsCodes)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{1, "zebbase/Generic"}, {2, "zebbase/ClosedByPeer"}, {3, "zebbase/RequestFailed"},
                 {0, "zebbase/0"},       {-7, "zebbase/-7"},          {42, "zebbase/42"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(zebbase::GetErrorCategory().message(code), text) << code;
    EXPECT_STREQ(zebbase::GetErrorCategory().name(), "zebbase");
    // Equal numbers in different categories are different errors: 3 here is not the system's 3.
    EXPECT_NE(zebbase::MakeError(zebbase::ErrorCode::RequestFailed), SystemError(3));
    EXPECT_EQ(zebbase::MakeError(zebbase::ErrorCode::RequestFailed), std::error_code(3, zebbase::GetErrorCategory()));
}

TEST(Request, EndsOnceWithTheFirstFinish)
{
    int calls = 0;
    Status seen = Status::Initialized;
    auto request = std::make_shared<ManualRequest>();
    request->Start([&](const std::shared_ptr<zebbase::IRequest>& r) {
        ++calls;
        seen = r->GetStatus();
    });
    EXPECT_EQ(request->GetStatus(), Status::Running);
    request->FinishSucceeded(5);
    request->FinishFailed(SystemError(10054));
    request->FinishCancel();
    // After the end a cancel is not passed on to the request's work, so cancels stays 0.
    request->Cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, Status::Succeeded);
    EXPECT_EQ(request->GetResult(), 5);
    EXPECT_EQ(request->GetError().value(), 0);
    EXPECT_EQ(request->cancels, 0);
    // Waiting on an ended request returns at once and may be repeated, one call after the other.
    request->Wait();
    request->Wait();
}

TEST(Request, CancelOnlyAsks)
{
    // Before Start: nothing; the request still runs normally.
    auto early = std::make_shared<ManualRequest>();
    early->Cancel();
    EXPECT_EQ(early->GetStatus(), Status::Initialized);
    early->Start({});
    early->FinishSucceeded(1);
    EXPECT_EQ(early->GetStatus(), Status::Succeeded);

    // The work may still succeed or fail after Cancel.
    auto late = std::make_shared<ManualRequest>();
    late->Start({});
    late->Cancel();
    EXPECT_EQ(late->GetStatus(), Status::Cancelling);
    late->FinishFailed(SystemError(10060));
    EXPECT_EQ(late->GetStatus(), Status::Failed);
    EXPECT_EQ(late->GetError(), SystemError(10060));

    // A DoCancel that stops at once ends the request on the cancelling thread, before Cancel returns.
    auto stopping = std::make_shared<ManualRequest>(true);
    std::thread::id callbackThread;
    stopping->Start([&](const auto&) { callbackThread = std::this_thread::get_id(); });
    stopping->Cancel();
    EXPECT_EQ(stopping->GetStatus(), Status::Cancelled);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
}

TEST(Request, ReleasesTheWaiterAfterTheCallbackReturned)
{
    auto request = std::make_shared<ManualRequest>();
    std::atomic<bool> callbackDone{false};
    request->Start([&](const auto&) {
        // The delay widens the gap between the status change and the callback's end. A waiter
        // released before the callback returned would most likely still read false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        callbackDone = true;
    });
    std::thread finisher([&] {
        // Gives this thread time to block in Wait first, so that the release of a sleeping waiter
        // is tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        request->FinishSucceeded(2);
    });
    request->Wait();
    EXPECT_TRUE(callbackDone);
    finisher.join();
}

TEST(Request, DropsItsCallbackAndWithItTheLastOwner)
{
    std::weak_ptr<ManualRequest> weak;
    {
        auto request = std::make_shared<ManualRequest>();
        weak = request;
        // The callback owns the request: the cycle lasts until the request has ended.
        request->Start([request](const auto&) {});
    }
    ASSERT_FALSE(weak.expired());
    // The temporary pointer from lock() lives until the end of this statement. After it, the
    // request can be gone only if finishing also destroyed the callback, which owned it.
    weak.lock()->FinishSucceeded(0);
    EXPECT_TRUE(weak.expired());
}

// A failure, a success and a cancel race in each round. Any of them may win, but the callback runs
// once, and error 1 is there exactly when the failure won.
TEST(Request, FinishesRacingOnThreadsEndItOnce)
{
    for (int round = 0; round < 200; ++round) {
        auto request = std::make_shared<ManualRequest>();
        std::atomic<int> calls{0};
        request->Start([&](const auto&) { ++calls; });
        std::thread a([&] { request->FinishFailed(SystemError(1)); });
        std::thread b([&] { request->FinishSucceeded(1); });
        std::thread c([&] {
            request->Cancel();
            request->FinishCancel();
        });
        request->Wait();
        a.join();
        b.join();
        c.join();
        // The asserts stand after the joins because a failing ASSERT returns from the test, and
        // destroying a thread that was not joined would terminate the process.
        ASSERT_EQ(calls, 1);
        const auto status = request->GetStatus();
        ASSERT_TRUE(zebbase::IsFinal(status));
        // The error is written by the winner alone, and before Failed can be read.
        EXPECT_EQ(request->GetError().value(), status == Status::Failed ? 1 : 0);
    }
}

// A thread that sees Failed, without waiting, reads the error that the request failed with.
TEST(Request, HoldsItsErrorOnceItReadsFailed)
{
    for (int round = 0; round < 50; ++round) {
        auto request = std::make_shared<ManualRequest>();
        request->Start({});
        std::atomic<int> seen{-1};
        std::thread reader([&] {
            // The reader polls the status instead of calling Wait, so nothing but the status
            // itself can make the error visible to it. An error stored after the status would
            // sometimes be read as 0.
            while (request->GetStatus() != Status::Failed)
                std::this_thread::yield();
            seen = request->GetError().value();
        });
        request->FinishFailed(SystemError(7));
        reader.join();
        EXPECT_EQ(seen, 7);
    }
}

// The handler may be given as a raw pointer to a shared object or as a shared pointer, or a lambda
// takes its place. Starting a null request must be harmless.
TEST(StartRequest, CallsTheHandlerWithTheTypedRequest)
{
    struct Handler : std::enable_shared_from_this<Handler> {
        void OnDone(const std::shared_ptr<ManualRequest>& request) { result = request->GetResult(); }
        int result = 0;
    };
    auto handler = std::make_shared<Handler>();
    auto request = std::make_shared<ManualRequest>();
    zebbase::StartRequest(request, handler.get(), &Handler::OnDone);
    zebbase::StartRequest(std::shared_ptr<ManualRequest>(), handler, &Handler::OnDone);
    request->FinishSucceeded(9);
    EXPECT_EQ(handler->result, 9);

    int seen = 0;
    auto second = std::make_shared<ManualRequest>();
    zebbase::StartRequest<ManualRequest>(second,
                                         [&](const std::shared_ptr<ManualRequest>& r) { seen = r->GetResult(); });
    second->FinishSucceeded(4);
    EXPECT_EQ(seen, 4);
}

// The first thread enters Wait and stays there, because nobody finishes the request. The 50 ms let
// it get that far before this thread waits too, which the assertion refuses. All of this happens
// in the child process that the death test starts.
TEST(FastSyncPointDeathTest, RefusesASecondWaiter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::PrintAssertions();
            auto request = std::make_shared<ManualRequest>();
            request->Start({});
            std::thread first([&] { request->Wait(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            request->Wait();
        },
        "oldStatus != Waiting");
}
