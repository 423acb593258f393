/*
 * Checks how a meta request derives its one outcome from its sub-requests, from choices made in
 * handlers and from Cancel. The sub-requests are mostly manual ones that the test finishes itself,
 * so each step can be checked between two completions. Fixture covers the common shape: it starts
 * a number of them from the meta request's start, records what the handlers and the completion
 * callback see, and lets a test act inside a handler. Tests that need a sub-request to act within
 * its own start define a small request type instead. The last tests move a running stream from one
 * request to another and destroy a request right after waiting for it.
 */
#include "test-requests.h"

#include "zebbase/req/error-category.h"

#include <gtest/gtest.h>

#include <thread>

using test::ManualEnum;
using test::ManualRequest;
using test::TestEnumMeta;
using test::TestMeta;
using zebbase::Status;

namespace {

std::error_code SystemError(int code)
{
    return {code, std::system_category()};
}

using Sub = std::shared_ptr<ManualRequest>;

// Starts a meta request whose DoStart registers and starts the given sub-requests; each handler call is recorded.
struct Fixture {
    std::shared_ptr<TestMeta> meta;
    std::vector<Sub> subs;
    std::vector<std::pair<int, Status>> handled;
    std::vector<Status> completions;

    // An empty flagged list makes every sub-request count towards the outcome; otherwise it needs
    // one entry for each of the count sub-requests, as the index is not checked. The lambdas keep
    // a pointer to this fixture, so it must stay at its address while the meta request can still
    // call them.
    Fixture(int count, bool autoTerminate = true, std::vector<bool> flagged = {})
    {
        meta = std::make_shared<TestMeta>(autoTerminate);
        for (int i = 0; i < count; ++i)
            subs.push_back(std::make_shared<ManualRequest>());
        meta->onStart = [this, flagged](TestMeta& self) {
            for (size_t i = 0; i < subs.size(); ++i) {
                const bool affects = flagged.empty() || flagged[i];
                auto sub = self.CreateSubRequest([&] { return subs[i]; }, affects);
                self.StartSubRequest(sub, [this, i](const Sub& s) { Handle(static_cast<int>(i), s); });
            }
        };
    }

    void Handle(int index, const Sub& sub)
    {
        // Recorded before onHandle runs, so the entry holds the status on arrival, whatever the
        // test then does.
        handled.emplace_back(index, sub->GetStatus());
        if (onHandle)
            onHandle(index, sub);
    }

    void Start()
    {
        meta->Start([this](const auto& r) { completions.push_back(r->GetStatus()); });
    }

    // Looked up at each handler call, so a test may set it after construction, as long as the
    // sub-requests have not finished yet.
    std::function<void(int, const Sub&)> onHandle;
};

} // namespace

TEST(MetaRequest, AdoptsTheOutcomeOfItsFlaggedSubRequests)
{
    const struct {
        const char* name;
        // Empty means that all of them are flagged. With {true, false} and outcomes {0, 7} the
        // failure belongs to the unflagged second one, so the first one's success is the result.
        std::vector<bool> flagged;
        std::vector<int> outcomes; // 0 succeeds, n > 0 fails with n, -1 ends Cancelled
        Status status;
        // The expected value of GetError, 0 for none. The 3 is ErrorCode::RequestFailed, which the
        // request reports itself when no sub-request gave it an outcome.
        int error;
    } cases[] = {
        {"all succeed", {}, {0, 0}, Status::Succeeded, 0},
        {"one fails", {}, {0, 7}, Status::Failed, 7},
        {"a cancelled one changes nothing", {}, {-1, 0}, Status::Succeeded, 0},
        {"unflagged failure", {true, false}, {0, 7}, Status::Succeeded, 0},
        // Aborted without Cancel (a closed socket): there is no outcome, yet no fault of the request.
        {"only cancelled ones", {}, {-1, -1}, Status::Failed, 3},
    };
    for (const auto& c : cases) {
        Fixture f(static_cast<int>(c.outcomes.size()), true, c.flagged);
        f.Start();
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            auto& sub = *f.subs[i];
            if (c.outcomes[i] == 0)
                sub.FinishSucceeded(1);
            else if (c.outcomes[i] > 0)
                sub.FinishFailed(SystemError(c.outcomes[i]));
            else {
                // The cancel goes to the sub-request and not to the meta request. That is why two
                // cancelled ones are expected to give Failed: the meta request was not asked to
                // stop.
                sub.Cancel();
                sub.FinishCancel();
            }
        }
        EXPECT_EQ(f.meta->GetStatus(), c.status) << c.name;
        EXPECT_EQ(f.meta->GetError().value(), c.error) << c.name;
        // A second completion call or termination would show here even when the final status is
        // right.
        EXPECT_EQ(f.completions.size(), 1u) << c.name;
        EXPECT_EQ(f.meta->terminations, 1) << c.name;
    }
}

TEST(MetaRequest, FailsFastWithTheFirstErrorAndRefusesLaterStarts)
{
    // Fails inside its own DoStart, so the failure reaches the meta request while it is still
    // working through its starts.
    struct FailsAtOnce : zebbase::Request<int, FailsAtOnce> {
        void DoStart() override { Fail(SystemError(1)); }
    };
    auto meta = std::make_shared<TestMeta>(true);
    auto running = std::make_shared<ManualRequest>();
    auto never = std::make_shared<ManualRequest>();
    std::vector<Status> neverSaw;
    meta->onStart = [&](TestMeta& self) {
        self.StartSubRequest(self.CreateSubRequest([&] { return running; }), [](const Sub&) {});
        self.StartSubRequest(self.CreateSubRequest([] { return std::make_shared<FailsAtOnce>(); }), [](auto&) {});
        self.StartSubRequest(self.CreateSubRequest([&] { return never; }),
                             [&](const Sub& s) { neverSaw.push_back(s->GetStatus()); });
    };
    meta->Start({});
    EXPECT_TRUE(meta->IsTerminating());
    // The refused sub-request does not run, yet its handler is called with Cancelled, so code that
    // counts handler calls still adds up.
    EXPECT_EQ(never->starts, 0);
    EXPECT_EQ(neverSaw, std::vector{Status::Cancelled});
    // The manual request counts the cancel but does not end by it. The meta request therefore
    // stays Running, with its outcome already fixed as error 1, until the test finishes this one.
    EXPECT_EQ(running->cancels, 1);
    EXPECT_EQ(meta->GetStatus(), Status::Running);
    // A later failure keeps the first error; the request ends once the running one has ended.
    running->FinishFailed(SystemError(2));
    EXPECT_EQ(meta->GetStatus(), Status::Failed);
    EXPECT_EQ(meta->GetError(), SystemError(1));
    EXPECT_EQ(meta->terminations, 1);
}

// The handler of the first sub-request fails the request with 99 although that sub-request
// succeeded. The other two are each cancelled once, and neither the success nor the error 5 that
// they still deliver may replace the 99.
TEST(MetaRequest, SetFailedInAHandlerCancelsTheOthersAndWins)
{
    Fixture f(3);
    f.onHandle = [&](int index, const Sub&) {
        if (index == 0)
            f.meta->SetFailed(SystemError(99));
    };
    f.Start();
    f.subs[0]->FinishSucceeded(1);
    EXPECT_EQ(f.subs[1]->cancels, 1);
    EXPECT_EQ(f.subs[2]->cancels, 1);
    EXPECT_EQ(f.meta->GetStatus(), Status::Running);
    f.subs[1]->FinishSucceeded(1);
    f.subs[2]->FinishFailed(SystemError(5));
    EXPECT_EQ(f.meta->GetStatus(), Status::Failed);
    EXPECT_EQ(f.meta->GetError(), SystemError(99));
    EXPECT_EQ(f.meta->terminations, 1);
}

// The request does not terminate by itself here, so it ends because the handler chooses. The
// sub-request fails with 8, but the expected status follows the handler's call, and choosing while
// the last sub-request is being handled must not finish the request twice.
TEST(MetaRequest, FinishesOnceWhenTheLastHandlerChoosesTheOutcome)
{
    const struct {
        const char* name;
        bool fail;
        Status status;
    } cases[] = {{"SetFailed", true, Status::Failed}, {"SetSucceeded", false, Status::Succeeded}};
    for (const auto& [name, fail, status] : cases) {
        Fixture f(1, false);
        // fail is a structured binding; the explicit copy avoids relying on a lambda's implicit
        // capture of one.
        f.onHandle = [&, fail = fail](int, const Sub&) {
            if (fail)
                f.meta->SetFailed(SystemError(4));
            else
                f.meta->SetSucceeded();
        };
        f.Start();
        f.subs[0]->FinishFailed(SystemError(8));
        EXPECT_EQ(f.meta->GetStatus(), status) << name;
        EXPECT_EQ(f.meta->terminations, 1) << name;
        EXPECT_EQ(f.completions.size(), 1u) << name;
    }
}

TEST(MetaRequest, CancelEndsItOnceItsSubRequestsHaveEnded)
{
    // Nothing running: Cancelled before Cancel returns.
    auto idle = std::make_shared<TestMeta>(false);
    idle->Start({});
    idle->Cancel();
    EXPECT_EQ(idle->GetStatus(), Status::Cancelled);

    // A chosen success made before the cancel stands.
    Fixture chosen(1, false);
    chosen.Start();
    // This thread is not in a handler of the request, so the choice is made through ExecuteLocked.
    chosen.meta->ExecuteLocked([&] { chosen.meta->SetSucceeded(); });
    chosen.meta->Cancel();
    // The status shows the cancel while the sub-request is still running; the chosen success
    // becomes visible when that one has ended.
    EXPECT_EQ(chosen.meta->GetStatus(), Status::Cancelling);
    chosen.subs[0]->FinishCancel();
    EXPECT_EQ(chosen.meta->GetStatus(), Status::Succeeded);

    // Sub-requests that end Cancelled after a Cancel make the request Cancelled.
    Fixture cancelled(2);
    cancelled.Start();
    cancelled.meta->Cancel();
    EXPECT_EQ(cancelled.meta->GetStatus(), Status::Cancelling);
    cancelled.subs[0]->FinishCancel();
    cancelled.subs[1]->FinishCancel();
    EXPECT_EQ(cancelled.meta->GetStatus(), Status::Cancelled);
    EXPECT_EQ(cancelled.handled.size(), 2u);
}

// Cancel is called while the request is still handling the first completion, so it must neither
// block on itself nor be lost. The first sub-request succeeded, but the request still ends
// Cancelled once the second has ended so.
TEST(MetaRequest, AHandlerMayCancelItsOwnRequest)
{
    Fixture f(2);
    f.onHandle = [&](int index, const Sub&) {
        if (index == 0)
            f.meta->Cancel();
    };
    f.Start();
    f.subs[0]->FinishSucceeded(1);
    EXPECT_EQ(f.subs[1]->cancels, 1);
    f.subs[1]->FinishCancel();
    EXPECT_EQ(f.meta->GetStatus(), Status::Cancelled);
}

TEST(MetaRequest, CarriesOutACancelThatMetASubRequestInsideItsStart)
{
    // The sub-request's DoStart cancels the meta request, as a completion on another thread could.
    struct Starting : zebbase::Request<int, Starting> {
        std::function<void()> inStart;
        std::atomic<int> cancels{0};
        void DoStart() override { inStart(); }
        bool DoCancel() override
        {
            ++cancels;
            return true;
        }
    };
    auto meta = std::make_shared<TestMeta>(true);
    auto sub = std::make_shared<Starting>();
    // The join makes Cancel return before DoStart does, so the cancel surely meets a sub-request
    // that is still starting. If Cancel waited for the start to finish, the test would hang here.
    sub->inStart = [&] { std::thread([&] { meta->Cancel(); }).join(); };
    meta->onStart = [&](TestMeta& self) {
        self.StartSubRequest(self.CreateSubRequest([&] { return sub; }), [](auto&) {});
    };
    meta->Start({});
    // The cancel could not be carried out during the start, so it has to be made up for
    // afterwards, and once. DoCancel returns true, which ends the sub-request and with it the meta
    // request.
    EXPECT_EQ(sub->cancels, 1);
    EXPECT_EQ(sub->GetStatus(), Status::Cancelled);
    EXPECT_EQ(meta->GetStatus(), Status::Cancelled);
}

TEST(MetaRequest, RefusedStartsCallTheirHandlersInsideTheRequest)
{
    auto meta = std::make_shared<TestMeta>(true);
    auto sub = std::make_shared<ManualRequest>();
    // A value that a refused sub-request cannot have, so the later check also proves that the
    // handler ran.
    Status seen = Status::Running;
    meta->onStart = [&](TestMeta& self) {
        self.StartSubRequest(self.CreateSubRequest([&] { return sub; }), [&](const Sub& s) {
            seen = s->GetStatus();
            self.m_result = 3; // the handler still runs inside the request
        });
        // The outcome is chosen after StartSubRequest was called, and the sub-request is still
        // expected not to start. So the call inside onStart must not start it right away, and the
        // choice made later in the same onStart still refuses it.
        self.SetSucceeded();
    };
    meta->Start({});
    EXPECT_EQ(seen, Status::Cancelled);
    EXPECT_EQ(sub->starts, 0);
    EXPECT_EQ(meta->GetStatus(), Status::Succeeded);
    // The result written by the handler of the refused start is there at the end, so the handler
    // ran before the request finished.
    EXPECT_EQ(meta->GetResult(), 3);
}

// The first sub-request's failure is taken over before its handler runs, and the handler puts back
// the outcome from before. The cancel of the others has to wait for the handler to return: the
// second one sees none, and its success decides the result.
TEST(MetaRequest, RestoringTheAdoptedOutcomeForgivesAFailure)
{
    Fixture f(2);
    f.onHandle = [&](int index, const Sub& sub) {
        if (index == 0 && sub->GetStatus() == Status::Failed)
            f.meta->RestoreAdoptedOutcome();
    };
    f.Start();
    f.subs[0]->FinishFailed(SystemError(6));
    EXPECT_EQ(f.subs[1]->cancels, 0);
    EXPECT_FALSE(f.meta->IsTerminating());
    f.subs[1]->FinishSucceeded(1);
    EXPECT_EQ(f.meta->GetStatus(), Status::Succeeded);
}

TEST(MetaRequest, ExecuteLockedFailsARequestBeforeItsStart)
{
    Fixture f(1);
    f.meta->ExecuteLocked([&] { f.meta->SetFailed(SystemError(12)); });
    // A failure chosen before Start does not end the request yet. Start then ends it with error
    // 12, and the sub-request is not started.
    EXPECT_EQ(f.meta->GetStatus(), Status::Initialized);
    f.Start();
    EXPECT_EQ(f.meta->GetStatus(), Status::Failed);
    EXPECT_EQ(f.meta->GetError(), SystemError(12));
    EXPECT_EQ(f.subs[0]->starts, 0);
}

TEST(MetaRequest, SubRequestsThatFinishInsideTheirStart)
{
    struct AtOnce : zebbase::Request<int, AtOnce> {
        void DoStart() override
        {
            m_result = 2;
            Succeed();
        }
    };
    auto meta = std::make_shared<TestMeta>(true);
    meta->onStart = [](TestMeta& self) {
        // All three finish within their own start. The handlers add 2 + 2 + 2, so a result of 6
        // shows that no completion was lost or handled twice.
        for (int i = 0; i < 3; ++i)
            self.StartSubRequest(self.CreateSubRequest([] { return std::make_shared<AtOnce>(); }),
                                 [&self](const std::shared_ptr<AtOnce>& s) { self.m_result += s->GetResult(); });
    };
    meta->Start({});
    EXPECT_EQ(meta->GetStatus(), Status::Succeeded);
    EXPECT_EQ(meta->GetResult(), 6);
}

// The request has no onStart and so no sub-request: nothing gives it an outcome, and nothing is
// left that could. The threadsafe style runs the statement in a newly executed process, and
// EXPECT_DEATH matches the message on its error output.
TEST(MetaRequestDeathTest, AnAutoTerminatingRequestWithoutOutcomeIsAFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::PrintAssertions();
            std::make_shared<TestMeta>(true)->Start({});
        },
        "Status is not set.");
}

// One stream passes through two requests. Item 1 reaches the first handler, item 2 arrives while
// nobody owns the stream and is dropped, and item 3 reaches the second handler. The failure that
// follows counts for the second request alone, since the first has already succeeded.
TEST(MetaRequest, DetachedItemsAreDroppedUntilAnotherRequestAdoptsTheStream)
{
    auto stream = std::make_shared<ManualEnum>();
    auto first = std::make_shared<TestEnumMeta>(true);
    std::vector<int> firstSaw, secondSaw;
    first->onStart = [&](TestEnumMeta& self) {
        self.StartSubRequest(self.CreateSubRequest([&] { return stream; }), [&](const std::shared_ptr<ManualEnum>& s) {
            while (s->Next())
                firstSaw.push_back(s->Get());
            // The handler hands its own stream over and ends its request.
            self.DetachSubRequest(s);
            self.SetSucceeded();
        });
    };
    first->Start({});
    stream->Produce(1);
    EXPECT_EQ(first->GetStatus(), Status::Succeeded);
    // The first request ended without waiting for the stream or cancelling it, because it had
    // detached it.
    EXPECT_EQ(stream->GetStatus(), Status::Running);
    stream->Produce(2); // between detach and adoption: dropped

    auto second = std::make_shared<TestEnumMeta>(true);
    second->onStart = [&](TestEnumMeta& self) {
        self.AdoptSubRequest(stream, [&](const std::shared_ptr<ManualEnum>& s) {
            while (s->Next())
                secondSaw.push_back(s->Get());
        });
    };
    second->Start({});
    stream->Produce(3);
    stream->FinishFailed(SystemError(10054));
    EXPECT_EQ(firstSaw, std::vector{1});
    EXPECT_EQ(secondSaw, std::vector{3});
    EXPECT_EQ(second->GetStatus(), Status::Failed);
    EXPECT_EQ(second->GetError(), SystemError(10054));
}

TEST(MetaRequest, AdoptingAStreamThatEndedMeanwhileReportsItOnce)
{
    auto stream = std::make_shared<ManualEnum>();
    auto first = std::make_shared<TestEnumMeta>(false);
    first->onStart = [&](TestEnumMeta& self) {
        self.StartSubRequest(self.CreateSubRequest([&] { return stream; }), [](const auto&) {});
    };
    first->Start({});
    // Detaching from outside a handler goes through ExecuteLocked. The stream then ends with no
    // owner, and its error must be kept for whoever adopts it.
    first->ExecuteLocked([&] { first->DetachSubRequest(stream); });
    stream->FinishFailed(SystemError(10053));

    int calls = 0;
    auto second = std::make_shared<TestEnumMeta>(true);
    second->onStart = [&](TestEnumMeta& self) {
        self.AdoptSubRequest(stream, [&](const std::shared_ptr<ManualEnum>& s) {
            ++calls;
            EXPECT_EQ(s->GetStatus(), Status::Failed);
        });
    };
    second->Start({});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second->GetStatus(), Status::Failed);
    EXPECT_EQ(second->GetError(), SystemError(10053));
    // The stream's failure did not reach the first request, and with the stream detached it has
    // nothing left to wait for, so this cancel ends it at once.
    first->Cancel();
    EXPECT_EQ(first->GetStatus(), Status::Cancelled);

    // A request that has chosen its outcome does not adopt: a running stream is cancelled, the handler never runs.
    auto running = std::make_shared<ManualEnum>();
    running->Start({});
    auto third = std::make_shared<TestEnumMeta>(false);
    third->onStart = [&](TestEnumMeta& self) {
        self.SetSucceeded();
        self.AdoptSubRequest(running, [&](const auto&) { ++calls; });
        // A null stream is accepted too, and its handler is not called; calls stays at the 1 from
        // the second request.
        self.AdoptSubRequest(std::shared_ptr<ManualEnum>(), [&](const auto&) { ++calls; });
    };
    third->Start({});
    EXPECT_EQ(running->GetStatus(), Status::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(third->GetStatus(), Status::Succeeded);
}

TEST(MetaRequest, WaitReturnsAfterTheEntryPointHasLeft)
{
    for (int round = 0; round < 50; ++round) {
        Fixture f(1);
        f.Start();
        // The finisher may still be on its way out of FinishSucceeded when Wait returns. If that
        // path touched the meta request after releasing the waiter, the reset below would free it
        // too early; the 50 rounds give the two threads different timings.
        std::thread finisher([&] { f.subs[0]->FinishSucceeded(1); });
        f.meta->Wait();
        EXPECT_EQ(f.meta->GetStatus(), Status::Succeeded);
        f.meta.reset(); // the waiter may destroy the request now
        finisher.join();
    }
}
