#include "test-requests.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using test::ManualEnum;
using zebbase::Status;

namespace {

// Reads every queued item in each call, as consumers do.
struct Consumer {
    std::vector<std::vector<int>> batches;
    std::vector<Status> statuses;

    zebbase::RequestCallback Callback(const std::shared_ptr<ManualEnum>& request)
    {
        return [this, raw = request.get()](const auto&) {
            statuses.push_back(raw->GetStatus());
            std::vector<int> batch;
            while (raw->Next())
                batch.push_back(raw->Get());
            batches.push_back(batch);
        };
    }
};

} // namespace

TEST(EnumRequest, DeliversQueuedItemsInOneBatchAndTheEndOnce)
{
    auto request = std::make_shared<ManualEnum>();
    Consumer consumer;
    request->Start(consumer.Callback(request));
    {
        // Three items queued before one dispatch give one call.
        request->AddItemForTest(1);
        request->AddItemForTest(2);
        request->Produce(3);
    }
    request->FinishSucceeded();
    request->FinishSucceeded();
    request->FinishFailed(std::error_code(5, std::system_category()));
    const std::vector<std::vector<int>> expected{{1, 2, 3}, {}};
    EXPECT_EQ(consumer.batches, expected);
    EXPECT_EQ(consumer.statuses, (std::vector{Status::Running, Status::Succeeded}));
    EXPECT_EQ(request->GetStatus(), Status::Succeeded);
    EXPECT_FALSE(request->ReplaceCallback([](const auto&) {}));
    request->Wait();
}

TEST(EnumRequest, CallsAgainForAnItemAddedDuringTheCall)
{
    auto request = std::make_shared<ManualEnum>();
    std::vector<int> seen;
    int calls = 0;
    request->Start([&](const auto&) {
        if (request->Next())
            seen.push_back(request->Get());
        if (++calls == 1)
            request->Produce(2); // queued; the same dispatcher calls again once this call has returned
    });
    request->Produce(1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, (std::vector{1, 2}));
}

TEST(EnumRequest, LetsTheFinalCallReadWhatIsLeftAndDropsTheRest)
{
    auto request = std::make_shared<ManualEnum>();
    std::vector<int> seenAtEnd;
    request->Start([&](const auto&) {
        if (!zebbase::IsFinal(request->GetStatus()))
            return; // reads nothing while running
        if (request->Next())
            seenAtEnd.push_back(request->Get());
    });
    request->Produce(7);
    request->Produce(8);
    request->FinishFailed(std::error_code(1, std::system_category()));
    request->FinishFailed(std::error_code(2, std::system_category()));
    EXPECT_EQ(seenAtEnd, std::vector{7});
    EXPECT_EQ(request->GetStatus(), Status::Failed);
    EXPECT_EQ(request->GetError().value(), 2); // a second failure replaces the error
    EXPECT_FALSE(request->Next());
}

TEST(EnumRequest, ReplacesItsCallbackAfterTheRunningCall)
{
    auto request = std::make_shared<ManualEnum>();
    std::vector<std::string> calls;
    request->Start([&](const auto&) {
        calls.push_back("first");
        EXPECT_TRUE(request->ReplaceCallback([&](const auto&) {
            calls.push_back("second");
            while (request->Next()) {
            }
        }));
        while (request->Next()) {
        }
    });
    request->Produce(1);
    request->Produce(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(EnumRequest, EndedBeforeItsStartGivesItsCallbackOneFinalCall)
{
    const struct {
        const char* name;
        void (*end)(ManualEnum&);
        Status status;
    } cases[] = {
        {"cancel", [](ManualEnum& r) { r.Cancel(); }, Status::Cancelled},
        {"succeed", [](ManualEnum& r) { r.FinishSucceeded(); }, Status::Succeeded},
        {"fail", [](ManualEnum& r) { r.FinishFailed(std::error_code(3, std::system_category())); }, Status::Failed},
    };
    for (const auto& [name, end, status] : cases) {
        auto request = std::make_shared<ManualEnum>();
        end(*request);
        EXPECT_EQ(request->GetStatus(), status) << name;
        std::vector<Status> seen;
        request->Start([&](const auto& r) { seen.push_back(r->GetStatus()); });
        EXPECT_EQ(seen, std::vector{status}) << name;
        EXPECT_EQ(request->starts, 0) << name;
        request->Cancel();
        request->FinishSucceeded();
        EXPECT_EQ(request->GetStatus(), status) << name;
        request->Wait();
    }
}

TEST(EnumRequest, DispatchesOnOneThreadAtATimeInOrder)
{
    auto request = std::make_shared<ManualEnum>();
    std::atomic<int> inside{0};
    std::vector<int> seen;
    request->Start([&](const auto&) {
        EXPECT_EQ(++inside, 1);
        while (request->Next())
            seen.push_back(request->Get());
        --inside;
    });
    constexpr int perThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                request->Produce(t * perThread + i);
        });
    for (auto& producer : producers)
        producer.join();
    request->FinishSucceeded();
    request->Wait();
    ASSERT_EQ(seen.size(), 4u * perThread);
    // Each producer's items keep their order.
    std::vector<int> last(4, -1);
    for (const int item : seen) {
        const int t = item / perThread;
        EXPECT_LT(last[t], item);
        last[t] = item;
    }
}
