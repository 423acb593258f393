#include "zebbase/log/log-dispatcher.h"
#include "zebbase/log/log-statement.h"

#include "support/recording-sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace zebbase {
namespace {

using namespace std::chrono_literals;

void LogText(int level, const std::string& text)
{
    ZEBBASE_LOG(level, text);
}

TEST(LogDispatcher, DeliversOnTheLoggingThreadExceptWhileItsThreadRuns)
{
    test::InstalledDispatcher dispatcher;
    const uint32_t self = platform::CurrentThreadId();
    LoggerInfo::FirstStatic()->level = 0;
    for (LoggerInfo* scope = LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;

    LogText(0, "before start");
    ASSERT_EQ(dispatcher.recording->Count(), 1u) << "delivered before the statement returns";
    dispatcher->Start();
    LogText(2, "queued");
    LogText(3, "at once");
    dispatcher->Flush();
    dispatcher->Shutdown();
    LogText(0, "after shutdown");
    ASSERT_EQ(dispatcher.recording->Count(), 4u);

    const auto records = dispatcher.recording->Records();
    std::map<std::string, test::Received> byText;
    for (const auto& record : records)
        byText[record.text] = record;
    EXPECT_EQ(byText["before start"].deliveredOn, self);
    EXPECT_NE(byText["queued"].deliveredOn, self);
    EXPECT_EQ(byText["queued"].loggedOn, self);
    EXPECT_EQ(byText["at once"].deliveredOn, self);
    EXPECT_EQ(byText["after shutdown"].deliveredOn, self);
    EXPECT_EQ(records.back().text, "after shutdown");
}

// One conditional statement, whose scope keeps the default threshold of 2.
void LogIf(int level, bool condition, int& evaluated)
{
    ZEBBASE_LOG_IF(level, (++evaluated, condition), "if " << level << " " << condition);
}

TEST(LogDispatcher, EvaluatesAStatementsConditionOnlyWhenItsLevelPasses)
{
    test::InstalledDispatcher dispatcher;
    int evaluated = 0;
    LogIf(1, true, evaluated);
    EXPECT_EQ(evaluated, 0) << "below the threshold the condition costs nothing";
    LogIf(2, false, evaluated);
    LogIf(2, true, evaluated);
    EXPECT_EQ(evaluated, 2);
    const auto records = dispatcher.recording->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "if 2 true");
}

TEST(LogDispatcher, AFullRingBlocksTheWriterAndLosesNothing)
{
    test::InstalledDispatcher dispatcher(200us);
    dispatcher->Start();
    const size_t burst = 300;
    for (size_t i = 1; i <= burst; ++i) {
        CharStream<char> text;
        text << "record " << i;
        dispatcher->Log(LoggerInfo::FirstStatic(), 0, 0, 0, text.ReleaseChunks());
        if (i > LogDispatcher::RingSize + 1) {
            // The writer got a slot only after a record left the ring.
            EXPECT_GE(dispatcher.recording->Count() + LogDispatcher::RingSize + 1, i) << i;
        }
    }
    dispatcher->Flush();
    const auto records = dispatcher.recording->Records();
    ASSERT_EQ(records.size(), burst) << "Flush returns after the last record of the burst";
    for (size_t i = 0; i < burst; ++i)
        EXPECT_EQ(records[i].text, "record " + std::to_string(i + 1));
    dispatcher->Shutdown();
}

class TrackedScope : public LoggerInfo {
public:
    explicit TrackedScope(std::atomic<int>& deleted) : LoggerInfo(0), m_deleted(deleted) {}
    ~TrackedScope() override { ++m_deleted; }
    const char* GetFileName() const override { return "tracked"; }
    std::string GetTypeName() const override { return "Tracked"; }
    const char* GetFunctionName() const override { return "Tracked"; }
    bool IsStatic() const override { return false; }

private:
    std::atomic<int>& m_deleted;
};

// Holds whoever delivers the record "gate" until it is opened.
class Gate : public ILogger {
public:
    void Log(const LogEntry& entry) override
    {
        if (entry.Text() != "gate")
            return;
        entered = true;
        while (!open)
            std::this_thread::sleep_for(1ms);
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

// The writer of the next test, and whether it has chosen to queue its record.
std::atomic<uint32_t> g_writerThread{0};
std::atomic<bool> g_writerQueues{false};

void NoteTheWriterQueueing()
{
    if (platform::CurrentThreadId() == g_writerThread.load())
        g_writerQueues = true;
}

// A writer that chose to queue its record before the stopping thread switched to delivering at once, and then waited
// for room in the ring, delivers its record itself once the thread has switched: nothing is left behind in the ring.
TEST(LogDispatcher, AWriterThatWaitedThroughAStopDeliversItsOwnRecord)
{
    test::InstalledDispatcher dispatcher;
    for (LoggerInfo* scope = LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    auto owned = std::make_unique<Gate>();
    auto& gate = *owned;
    dispatcher->AddLogger(std::move(owned));
    dispatcher->Start();
    // A record delivered at once holds the sinks, which the stopping thread needs before it switches.
    std::thread holder([] { LogText(3, "gate"); });
    while (!gate.entered)
        std::this_thread::sleep_for(1ms);
    // Once the stop is requested the thread takes nothing more from the ring, wherever it is in its loop, so these
    // records fill it and stay there until the switch.
    dispatcher->RequestStop();
    for (uint32_t i = 0; i < LogDispatcher::RingSize; ++i)
        LogText(0, "queued");
    const auto previous = LogDispatcher::SetQueueingHook(&NoteTheWriterQueueing);
    g_writerQueues = false;
    std::thread writer([] {
        g_writerThread = platform::CurrentThreadId();
        LogText(0, "waited");
    });
    // The writer has seen queued delivery, and the ring is full: it waits until the thread has switched.
    while (!g_writerQueues)
        std::this_thread::sleep_for(1ms);
    gate.open = true;
    holder.join();
    writer.join();
    dispatcher->Join();
    LogDispatcher::SetQueueingHook(previous);

    std::size_t waited = 0;
    for (const auto& record : dispatcher.recording->Records()) {
        if (record.text != "waited")
            continue;
        ++waited;
        EXPECT_EQ(record.deliveredOn, g_writerThread.load());
    }
    EXPECT_EQ(waited, 1u);
    EXPECT_EQ(dispatcher.recording->Count(), LogDispatcher::RingSize + 2);
}

TEST(LogDispatcher, DeletesDynamicScopesAfterDelivery)
{
    test::InstalledDispatcher dispatcher;
    std::atomic<int> deleted{0};
    dispatcher->Log(new TrackedScope(deleted), 0, 1, 0, nullptr);
    EXPECT_EQ(deleted, 1);
    dispatcher->Start();
    dispatcher->Log(new TrackedScope(deleted), 0, 2, 1, nullptr);
    dispatcher->Flush();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(dispatcher.recording->Count(), 2u);
    dispatcher->Shutdown();
}

int Throwing()
{
    throw std::runtime_error("a piece failed");
}

TEST(LogDispatcher, SurvivesThrowingSinksAndStatements)
{
    LogDispatcher::AddInstanceRef();
    auto recording = std::make_shared<test::Recording>();
    LogDispatcher::GetInstance()->AddLogger(std::make_unique<test::RecordingSink>(recording, 0us, true));
    LogDispatcher::GetInstance()->AddLogger(std::make_unique<test::RecordingSink>(recording));
    LogDispatcher::GetInstance()->Start();
    LogText(2, "one");
    ZEBBASE_LOG(2, "lost " << Throwing());
    LogText(3, "two");
    EXPECT_EQ(LogDispatcher::InFlight().load(), 0) << "the failed statement lowered its count";
    LogDispatcher::GetInstance()->Shutdown();
    const auto records = recording->Records();
    ASSERT_EQ(records.size(), 2u);
    LogDispatcher::ReleaseInstanceRef();
}

// A sink that logs from inside Log, as a host's logger may on its own failures: one record for each queued one, and
// more than the ring holds for one that is delivered at once on the thread that logs.
class ChattySink : public ILogger {
public:
    void Log(const LogEntry& entry) override
    {
        if (!entry.text)
            return;
        if (entry.Text() == "outer")
            LogText(1, "inner");
        if (entry.Text() == "outer at once")
            for (uint32_t i = 0; i < 2 * LogDispatcher::RingSize; ++i)
                LogText(1, "inner");
    }
};

TEST(LogDispatcher, ServesASinkThatLogsAtOnce)
{
    test::InstalledDispatcher dispatcher(50us);
    dispatcher->AddLogger(std::make_unique<ChattySink>());
    dispatcher->Start();
    for (LoggerInfo* scope = LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    for (int i = 0; i < 300; ++i)
        LogText(1, "outer");
    LogText(3, "outer at once");
    dispatcher->Shutdown();
    EXPECT_EQ(dispatcher.recording->Count(), 601u + 2 * LogDispatcher::RingSize);
}

// Threads log through a slow sink and a throwing one while the dispatcher is started and shut down again and again.
TEST(LogDispatcher, DeliversEveryRecordOnceThroughRestarts)
{
    LogDispatcher::AddInstanceRef();
    LogDispatcher& dispatcher = *LogDispatcher::GetInstance();
    auto recording = std::make_shared<test::Recording>();
    dispatcher.AddLogger(std::make_unique<test::RecordingSink>(recording, 20us, true));
    dispatcher.AddLogger(std::make_unique<test::RecordingSink>(recording, 20us));
    for (LoggerInfo* scope = LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;

    // The writers go on until the last shut-down, so that records are queued behind every flush.
    constexpr int Threads = 4;
    std::atomic<bool> go{false}, stop{false};
    std::vector<int> logged(Threads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([t, &go, &stop, &logged] {
            while (!go.load())
                std::this_thread::yield();
            int i = 0;
            for (; !stop.load(); ++i)
                LogText(i % 7 == 0 ? 3 : i % 3, std::to_string(t) + " " + std::to_string(i));
            logged[static_cast<size_t>(t)] = i;
        });
    }
    go = true;
    for (int round = 0; round < 20; ++round) {
        dispatcher.Start();
        std::this_thread::sleep_for(2ms);
        dispatcher.Shutdown();
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();

    std::map<std::string, int> seen;
    std::vector<int> last(Threads, -1);
    for (const auto& record : recording->Records()) {
        ++seen[record.text];
        const auto thread = static_cast<size_t>(std::stoi(record.text));
        const int index = std::stoi(record.text.substr(record.text.find(' ') + 1));
        if (record.level < 3) {
            EXPECT_GT(index, last[thread]) << "queued records keep their order";
            last[thread] = index;
        }
    }
    size_t total = 0;
    for (int t = 0; t < Threads; ++t) {
        total += static_cast<size_t>(logged[static_cast<size_t>(t)]);
        for (int i = 0; i < logged[static_cast<size_t>(t)]; ++i) {
            const auto found = seen.find(std::to_string(t) + " " + std::to_string(i));
            ASSERT_NE(found, seen.end()) << t << " " << i;
            EXPECT_EQ(found->second, 1) << t << " " << i;
        }
    }
    EXPECT_EQ(seen.size(), total);
    LogDispatcher::ReleaseInstanceRef();
    EXPECT_FALSE(LogDispatcher::IsInstalled());
}

TEST(LogDispatcher, ReleasingTheLastReferenceStopsTheThread)
{
    auto recording = std::make_shared<test::Recording>();
    LogDispatcher::AddInstanceRef();
    LogDispatcher::GetInstance()->AddLogger(std::make_unique<test::RecordingSink>(recording));
    LogDispatcher::GetInstance()->Start();
    for (int i = 0; i < 50; ++i)
        LogText(2, "pending");
    LogDispatcher::ReleaseInstanceRef();
    EXPECT_EQ(recording->Count(), 50u) << "what was queued is delivered on the way";
    LogText(2, "no dispatcher");
    EXPECT_EQ(recording->Count(), 50u);
}

} // namespace
} // namespace zebbase
