#include "fake-socket.h"
#include "test-requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

using zebbase::Status;

namespace {

// A consumer that appends every chunk it is given to its text, and keeps the chunks when asked to.
struct Consumer {
    std::mutex mutex;
    std::string text;
    std::vector<std::shared_ptr<test::FakeChunk>> kept;
    bool keep = false;
    int calls = 0;
    int finalCalls = 0;
    Status finalStatus = Status::Initialized;
    std::error_code error;

    zebbase::RequestCallback Callback(const std::shared_ptr<test::FakeReadStream>& stream)
    {
        return [this, weak = std::weak_ptr(stream)](const std::shared_ptr<zebbase::IRequest>& request) {
            const auto stream = weak.lock();
            const std::scoped_lock lock(mutex);
            ++calls;
            while (stream->Next()) {
                text += test::Text(stream->Get());
                if (keep)
                    kept.push_back(stream->Get());
            }
            if (zebbase::IsFinal(request->GetStatus())) {
                ++finalCalls;
                finalStatus = request->GetStatus();
                error = request->GetError();
            }
        };
    }
};

std::shared_ptr<test::FakeReadStream> Stream(test::FakeSocket& socket, uint64_t count, uint64_t size = 16)
{
    // The socket outlives every stream of a test; the aliasing pointer owns nothing.
    return std::make_shared<test::FakeReadStream>(std::shared_ptr<test::FakeSocket>(std::shared_ptr<void>(), &socket),
                                                  count, size);
}

} // namespace

TEST(BufferRequest, DeliversInIssueOrderWhateverOrderTheReadsComplete)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 3);
    Consumer consumer;
    stream->Start(consumer.Callback(stream));
    ASSERT_EQ(socket.PendingReads(), 3u);
    socket.Complete(2, "c");
    socket.Complete(1, "b");
    EXPECT_EQ(consumer.text, "");
    socket.Complete(0, "a");
    EXPECT_EQ(consumer.text, "abc");
    // Each chunk that the consumer has moved past re-armed its buffer; the last one is held until the next Next.
    EXPECT_EQ(socket.PendingReads(), 2u);
    EXPECT_EQ(socket.IssuedReads(), 5u);
    socket.Close();
    stream->Wait();
    EXPECT_EQ(consumer.finalCalls, 1);
    EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
}

TEST(BufferRequest, AConsumerThatKeepsEveryChunkStallsTheStream)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 2);
    Consumer consumer;
    consumer.keep = true;
    stream->Start(consumer.Callback(stream));
    socket.Complete(0, "a");
    socket.Complete(0, "b");
    EXPECT_EQ(socket.PendingReads(), 0u);
    EXPECT_EQ(socket.IssuedReads(), 2u);
    // Letting one go issues one read into its buffer.
    consumer.kept.erase(consumer.kept.begin());
    EXPECT_EQ(socket.PendingReads(), 1u);
    socket.Complete(0, "c");
    EXPECT_EQ(consumer.text, "abc");
    consumer.kept.clear();
    socket.Close();
    stream->Wait();
    EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
}

TEST(BufferRequest, EndsWithTheFirstFailingReadOnceNoReadIsLeft)
{
    const struct {
        uint32_t code;
        std::error_code error;
    } cases[] = {
        {0, zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer)},
        {10054, {10054, std::system_category()}},
    };
    for (const auto& [code, error] : cases) {
        test::FakeSocket socket;
        auto stream = Stream(socket, 4);
        Consumer consumer;
        stream->Start(consumer.Callback(stream));
        // Read 3 fails and read 4 brings data after it, which is dropped; reads 1 and 2 still deliver.
        socket.Complete(2, "", code);
        socket.Complete(2, "late");
        socket.Complete(0, "a");
        EXPECT_EQ(stream->GetStatus(), Status::Running) << "read 2 is still pending";
        socket.Complete(0, "b");
        EXPECT_EQ(consumer.text, "ab");
        EXPECT_EQ(consumer.finalStatus, Status::Failed);
        EXPECT_EQ(consumer.error, error);
        EXPECT_EQ(stream->GetError(), error);
        EXPECT_EQ(socket.readsInFlight, 0);
    }
}

TEST(BufferRequest, CancelWaitsForTheReadsAndAnAbortWithoutCancelEndsItToo)
{
    for (const bool cancel : {true, false}) {
        test::FakeSocket socket;
        auto stream = Stream(socket, 3);
        Consumer consumer;
        stream->Start(consumer.Callback(stream));
        if (cancel) {
            stream->Cancel();
            EXPECT_EQ(stream->GetStatus(), Status::Cancelling);
        }
        socket.Complete(0, "a");
        socket.Complete(0, "", 995);
        EXPECT_FALSE(zebbase::IsFinal(stream->GetStatus()));
        socket.Close();
        stream->Wait();
        EXPECT_EQ(consumer.finalCalls, 1);
        EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
        EXPECT_EQ(socket.PendingReads(), 0u);
    }
}

TEST(BufferRequest, CancelDropsWhatTheConsumerHasNotSeenAndEveryReadIssuedAfterIt)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 3);
    Consumer consumer;
    stream->Start(consumer.Callback(stream));
    socket.Complete(1, "b");
    stream->Cancel();
    // Read 1 was issued before the chunk that Cancel dropped and still delivers; read 3 would follow the gap.
    socket.Complete(0, "a");
    socket.Complete(0, "c");
    EXPECT_EQ(consumer.text, "a");
    EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
    EXPECT_EQ(consumer.finalCalls, 1);
}

TEST(BufferRequest, NoEntryHoldsAChunkOrTheStreamOnceItHasEnded)
{
    test::FakeSocket socket;
    std::weak_ptr<test::FakeReadStream> weak;
    Consumer consumer;
    {
        auto stream = Stream(socket, 4);
        weak = stream;
        // This consumer reads nothing, so every received chunk stays in its entry until the end.
        stream->Start([&](const std::shared_ptr<zebbase::IRequest>& r) {
            if (zebbase::IsFinal(r->GetStatus()))
                ++consumer.finalCalls;
        });
    }
    socket.Complete(0, "a");
    socket.Complete(0, "b");
    EXPECT_FALSE(weak.expired());
    socket.Close();
    EXPECT_EQ(consumer.finalCalls, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(BufferRequest, CancelledBeforeItsStartItIssuesNoRead)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 2);
    Consumer consumer;
    stream->Cancel();
    stream->Start(consumer.Callback(stream));
    EXPECT_EQ(socket.IssuedReads(), 0u);
    EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
    EXPECT_EQ(consumer.finalCalls, 1);
}

TEST(BufferRequestDeathTest, NextBeforeStartIsAFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::FakeSocket socket;
    auto stream = Stream(socket, 2);
    EXPECT_DEATH(
        {
            test::PrintAssertions();
            stream->Next();
        },
        "!IsInitialized\\(m_status\\)");
}

TEST(BufferRequest, ReadsCompletingOnManyThreadsArriveInOrder)
{
    // Four threads take the pending reads in issue order and complete them at once, so that they overtake one another.
    constexpr int chunks = 3000;
    test::FakeSocket socket;
    auto stream = Stream(socket, 8);
    Consumer consumer;
    stream->Start(consumer.Callback(stream));
    std::string expected;
    std::mutex order;
    int next = 0;
    auto complete = [&] {
        for (;;) {
            std::unique_lock lock(order);
            if (next == chunks)
                return;
            const auto read = socket.Take(0);
            if (!read) {
                lock.unlock();
                std::this_thread::yield();
                continue;
            }
            const auto text = std::to_string(next++) + ",";
            lock.unlock();
            test::FakeSocket::Deliver(*read, text);
        }
    };
    for (int i = 0; i < chunks; ++i)
        expected += std::to_string(i) + ",";
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(complete);
    for (auto& thread : threads)
        thread.join();
    socket.Close();
    stream->Wait();
    EXPECT_EQ(consumer.text, expected);
    EXPECT_EQ(consumer.finalStatus, Status::Cancelled);
}

TEST(BufferRequest, ARunningStreamIsHandedFromRequestToRequestManyTimesOver)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 4);
    std::string seen;
    // Each owner reads what comes, hands the stream on and succeeds.
    auto handler = [&](test::TestEnumMeta& self) {
        return [&seen, &self](const std::shared_ptr<test::FakeReadStream>& s) {
            while (s->Next())
                seen += test::Text(s->Get());
            if (zebbase::IsFinal(s->GetStatus()))
                return;
            self.DetachSubRequest(s);
            self.SetSucceeded();
        };
    };
    for (int round = 0; round < 50; ++round) {
        auto owner = std::make_shared<test::TestEnumMeta>(true);
        owner->onStart = [&, round](test::TestEnumMeta& self) {
            if (round == 0)
                self.StartSubRequest(self.CreateSubRequest([&] { return stream; }), handler(self));
            else
                self.AdoptSubRequest(stream, handler(self));
        };
        owner->Start({});
        socket.Complete(0, std::to_string(round) + ",");
        EXPECT_EQ(owner->GetStatus(), Status::Succeeded) << round;
        if (round % 10 == 9)
            socket.Complete(0, "dropped,"); // arrives while nobody owns the stream
    }
    std::string expected;
    for (int round = 0; round < 50; ++round)
        expected += std::to_string(round) + ",";
    EXPECT_EQ(seen, expected);

    // The peer closes while the stream is between owners; the next owner learns it once and fails with it.
    socket.Complete(0, "");
    socket.Close();
    int calls = 0;
    auto last = std::make_shared<test::TestEnumMeta>(true);
    last->onStart = [&](test::TestEnumMeta& self) {
        self.AdoptSubRequest(stream, [&](const std::shared_ptr<test::FakeReadStream>& s) {
            ++calls;
            EXPECT_EQ(s->GetStatus(), Status::Failed);
        });
    };
    last->Start({});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last->GetStatus(), Status::Failed);
    EXPECT_EQ(last->GetError(), zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer));
}

namespace {

// Waits until the condition holds, for a few seconds at most; false when it never did.
template <class Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Three chunks received and all kept by the consumer, so that only the buffers beyond three have a read pending and
// releasing "a" or "b" re-arms a buffer.
struct HeldStream {
    test::FakeSocket socket;
    std::shared_ptr<test::FakeReadStream> stream;
    Consumer consumer;

    explicit HeldStream(uint64_t buffers = 3) : stream(Stream(socket, buffers))
    {
        consumer.keep = true;
        stream->Start(consumer.Callback(stream));
        for (const char* text : {"a", "b", "c"})
            socket.Complete(0, text);
    }

    // Releases "a" on a thread of its own, which the hook then holds in its first issue until go, and "b" here, whose
    // read is listed behind the held one. Gives the thread, to join.
    std::thread ReleaseHeldInTheFirstIssue(std::function<void()>& hook)
    {
        hook = [this] {
            if (issues++ == 0)
                Eventually([this] { return go.load(); });
        };
        std::thread first([this] { consumer.kept[0].reset(); });
        EXPECT_TRUE(Eventually([this] { return issues.load() == 1; }));
        consumer.kept[1].reset();
        return first;
    }

    std::atomic<bool> go = false;
    std::atomic<int> issues = 0;
};

} // namespace

TEST(BufferRequest, ReadsReArmedOnTwoThreadsAtOnceAreIssuedInTheOrderOfTheirNumbers)
{
    HeldStream held;
    // The first release's read is held back inside its issue until the second release has returned; the socket fills
    // its reads in the order they were issued, so an overtaking second read would swap the next two datagrams.
    std::atomic<bool> secondReleased = false;
    std::atomic<int> issues = 0;
    held.socket.beforeIssue = [&] {
        if (issues++ != 0)
            return;
        EXPECT_TRUE(Eventually([&] { return secondReleased.load(); })) << "the second release waited for the first";
    };
    std::thread first([&] { held.consumer.kept[0].reset(); });
    ASSERT_TRUE(Eventually([&] { return issues.load() == 1; }));
    held.consumer.kept[1].reset();
    secondReleased = true;
    first.join();
    ASSERT_EQ(held.socket.PendingReads(), 2u);
    held.socket.Complete(0, "d");
    held.socket.Complete(0, "e");
    EXPECT_EQ(held.consumer.text, "abcde");
    held.consumer.kept.clear();
    held.socket.Close();
    held.stream->Wait();
    EXPECT_EQ(held.consumer.finalStatus, Status::Cancelled);
}

TEST(BufferRequest, ACloseAfterCancelAbortsEveryReadThoughSomeWereListedAndNotYetIssued)
{
    HeldStream held;
    // The first release becomes the one that issues reads, and is held inside its issue while the second release
    // lists its read behind it. The owner then cancels and closes, as owners do.
    auto first = held.ReleaseHeldInTheFirstIssue(held.socket.beforeIssue);
    EXPECT_EQ(held.socket.readsInFlight, 2);
    std::atomic<bool> cancelled = false;
    std::thread owner([&] {
        held.stream->Cancel();
        cancelled = true;
        held.socket.Close();
    });
    // Cancel drops the listed read at once, and returns only once the read being issued has reached the socket, so
    // that the close aborts it rather than it failing on a closed socket.
    EXPECT_TRUE(Eventually([&] { return held.socket.readsInFlight == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cancelled);
    held.go = true;
    first.join();
    owner.join();
    held.socket.Close(); // fails any read issued after the close
    held.consumer.kept.clear();
    held.stream->Wait();
    EXPECT_EQ(held.consumer.finalStatus, Status::Cancelled);
    EXPECT_EQ(held.consumer.text, "abc");
    EXPECT_EQ(held.socket.IssuedReads(), 4u);
    EXPECT_EQ(held.socket.readsInFlight, 0);
}

TEST(BufferRequest, AReadAbortedByACloseWithoutCancelDropsTheReadsNotYetIssued)
{
    HeldStream held(4);
    ASSERT_EQ(held.socket.PendingReads(), 1u);
    // The next release issues its read and is then held, with the read of the release after it listed behind.
    auto first = held.ReleaseHeldInTheFirstIssue(held.socket.afterIssue);
    // The close aborts both issued reads; the listed one must not reach the closed socket, where it would fail.
    held.socket.Close();
    held.go = true;
    first.join();
    held.socket.Close();
    held.stream->Wait();
    EXPECT_EQ(held.consumer.finalStatus, Status::Cancelled);
    EXPECT_EQ(held.socket.IssuedReads(), 5u);
    EXPECT_EQ(held.socket.readsInFlight, 0);
}

namespace {

// What a read that cannot be issued throws in the DLL, where posting its failure to the pool found no memory.
const std::error_code NoMemory(8, std::system_category());

// Makes the issues after the first few throw, as such a read does.
void FailIssuesAfter(test::FakeSocket& socket, int issued)
{
    socket.beforeIssue = [issued, issues = std::make_shared<int>(0)] {
        if ((*issues)++ >= issued)
            throw std::system_error(NoMemory, "post");
    };
}

// Cancels on a thread of its own, so that a Cancel that never returns fails the test rather than hanging it.
bool CancelReturns(const std::shared_ptr<test::FakeReadStream>& stream)
{
    const auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([stream, done] {
        stream->Cancel();
        *done = true;
    }).detach();
    return Eventually([&] { return done->load(); });
}

} // namespace

TEST(BufferRequest, AReadThatCannotBeIssuedEndsTheStreamWithItsFailure)
{
    // The second of three reads cannot be issued; the first is still pending and either brings data or is aborted by
    // the owner's Cancel and Close.
    for (const bool cancel : {false, true}) {
        test::FakeSocket socket;
        FailIssuesAfter(socket, 1);
        auto stream = Stream(socket, 3);
        Consumer consumer;
        EXPECT_NO_THROW(stream->Start(consumer.Callback(stream)));
        EXPECT_EQ(socket.IssuedReads(), 1u) << "the stream stopped at the read that failed";
        EXPECT_EQ(stream->GetStatus(), Status::Running) << "read 1 is still pending";
        if (cancel) {
            ASSERT_TRUE(CancelReturns(stream));
            socket.Close();
        } else {
            socket.Complete(0, "a");
        }
        EXPECT_EQ(consumer.text, cancel ? "" : "a");
        EXPECT_EQ(consumer.finalCalls, 1);
        EXPECT_EQ(consumer.finalStatus, Status::Failed);
        EXPECT_EQ(consumer.error, NoMemory);
        EXPECT_EQ(socket.readsInFlight, 0);
    }
}

TEST(BufferRequest, AReArmedReadThatCannotBeIssuedEndsTheStreamAndNothingThrowsFromTheRelease)
{
    // With four buffers a fourth read is still pending at the socket, and the stream ends only at the close.
    for (const uint64_t buffers : {3, 4}) {
        HeldStream held(buffers);
        ASSERT_EQ(held.socket.PendingReads(), buffers - 3);
        FailIssuesAfter(held.socket, 0);
        // Letting "a" go re-arms its buffer from inside the chunk's release, which must not throw.
        EXPECT_NO_THROW(held.consumer.kept.erase(held.consumer.kept.begin()));
        EXPECT_EQ(held.socket.PendingReads(), buffers - 3);
        EXPECT_TRUE(CancelReturns(held.stream));
        held.socket.Close();
        held.consumer.kept.clear();
        EXPECT_EQ(held.consumer.text, "abc");
        EXPECT_EQ(held.consumer.finalCalls, 1) << buffers;
        EXPECT_EQ(held.consumer.finalStatus, Status::Failed) << buffers;
        EXPECT_EQ(held.consumer.error, NoMemory);
        EXPECT_EQ(held.socket.readsInFlight, 0);
    }
}

TEST(BufferRequest, NoDataOfAReadIssuedAfterAFailedOrAbortedOneReachesTheConsumer)
{
    // Read 1 ends without data, before or after reads issued later bring theirs; a byte stream must not go on past
    // that gap, also when a later read ends the same way first.
    const struct {
        uint32_t code;
        Status status;
    } ends[] = {{995, Status::Cancelled}, {10054, Status::Failed}, {0, Status::Failed}};
    const struct {
        int read;
        bool data;
    } orders[][3] = {
        {{2, true}, {1, false}, {3, true}},
        {{1, false}, {2, true}, {3, true}},
        {{3, false}, {2, true}, {1, false}},
        {{1, false}, {3, false}, {2, true}},
    };
    for (const auto& [code, status] : ends) {
        for (const auto& order : orders) {
            test::FakeSocket socket;
            auto stream = Stream(socket, 3);
            Consumer consumer;
            stream->Start(consumer.Callback(stream));
            const test::FakeSocket::Read reads[] = {*socket.Take(0), *socket.Take(0), *socket.Take(0)};
            std::string steps;
            for (const auto& [read, data] : order) {
                test::FakeSocket::Deliver(reads[read - 1], data ? "late" : "", data ? 0 : code);
                steps += std::to_string(read) + (data ? "d " : "e ");
            }
            EXPECT_EQ(consumer.text, "") << code << ": " << steps;
            EXPECT_EQ(consumer.finalStatus, status) << code << ": " << steps;
            EXPECT_EQ(consumer.finalCalls, 1);
        }
    }
}

// One thread completes read 2 with data while another closes, which aborts read 1, in every other round after a
// Cancel; whichever comes first, read 2's data must never reach the consumer, and the stream ends once.
TEST(BufferRequest, AReadCompletingWhileTheStreamIsClosedNeverDeliversPastTheAbortedOne)
{
    constexpr int rounds = 1000;
    int delivered = 0, wrongEnds = 0;
    for (int round = 0; round < rounds; ++round) {
        test::FakeSocket socket;
        auto stream = Stream(socket, 2);
        Consumer consumer;
        stream->Start(consumer.Callback(stream));
        const auto second = socket.Take(1);
        std::atomic<bool> go = false;
        std::thread completion([&] {
            while (!go)
                std::this_thread::yield();
            test::FakeSocket::Deliver(*second, "late");
        });
        std::thread owner([&] {
            while (!go)
                std::this_thread::yield();
            if (round % 2)
                stream->Cancel();
            socket.Close();
        });
        go = true;
        completion.join();
        owner.join();
        delivered += consumer.text != "";
        wrongEnds += consumer.finalCalls != 1 || consumer.finalStatus != Status::Cancelled;
    }
    EXPECT_EQ(delivered, 0) << "rounds in which data after the aborted read was delivered, of " << rounds;
    EXPECT_EQ(wrongEnds, 0);
}

// One thread lets a chunk go, whose re-armed read cannot be issued, while another cancels and closes: Cancel always
// returns, and the stream ends once, Failed when the read was tried and Cancelled when Cancel stopped it first.
TEST(BufferRequest, AReArmThatCannotBeIssuedRacingCancelNeverHangsIt)
{
    constexpr int rounds = 1000;
    int hung = 0, wrongEnds = 0, failed = 0;
    for (int round = 0; round < rounds && hung == 0; ++round) {
        HeldStream held;
        FailIssuesAfter(held.socket, 0);
        std::atomic<bool> go = false, cancelled = false;
        std::thread release([&] {
            while (!go)
                std::this_thread::yield();
            held.consumer.kept.clear();
        });
        std::thread owner([&] {
            while (!go)
                std::this_thread::yield();
            held.stream->Cancel();
            cancelled = true;
        });
        go = true;
        release.join();
        if (!Eventually([&] { return cancelled.load(); })) {
            ++hung;
            owner.detach();
            break;
        }
        owner.join();
        held.socket.Close();
        const auto& consumer = held.consumer;
        failed += consumer.finalStatus == Status::Failed;
        wrongEnds +=
            consumer.finalCalls != 1 || !zebbase::IsFinal(consumer.finalStatus) || held.socket.readsInFlight != 0;
    }
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(wrongEnds, 0);
    EXPECT_GT(failed, 0) << "the release never came first";
}

// When reads fail out of order, the stream ends with the failure of the earliest of them, whichever came first.
TEST(BufferRequest, EndsWithTheFailureOfTheEarliestFailedReadWhateverOrderTheFailuresCome)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 4);
    Consumer consumer;
    stream->Start(consumer.Callback(stream));
    socket.Complete(2, "", 10054); // read 3
    socket.Complete(1, "", 10053); // read 2
    socket.Complete(0, "a");       // read 1
    socket.Complete(0, "late");    // read 4
    EXPECT_EQ(consumer.text, "a");
    EXPECT_EQ(consumer.finalStatus, Status::Failed);
    EXPECT_EQ(stream->GetError(), std::error_code(10053, std::system_category()));
    EXPECT_EQ(socket.readsInFlight, 0);
}

// A consumer that cancels while it holds the chunk under the cursor still reads that chunk.
TEST(BufferRequest, ACancelFromTheConsumerLeavesItTheChunkUnderTheCursor)
{
    test::FakeSocket socket;
    auto stream = Stream(socket, 2);
    std::string seen;
    bool held = false;
    stream->Start([&](const std::shared_ptr<zebbase::IRequest>&) {
        if (!stream->Next())
            return;
        stream->Cancel();
        held = stream->Get() != nullptr;
        if (held)
            seen = test::Text(stream->Get());
    });
    socket.Complete(0, "first");
    EXPECT_TRUE(held);
    EXPECT_EQ(seen, "first");
    socket.Close();
    stream->Wait();
    EXPECT_EQ(stream->GetStatus(), Status::Cancelled);
}
