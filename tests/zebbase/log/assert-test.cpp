/*
 * Checks what a failed assertion does: by default it logs a record at level 3 and ends the
 * process, while an installed handler that returns lets the caller go on. The fatal cases run as
 * death tests, whose statements execute in a child process, so a dispatcher installed there does
 * not reach the other tests. The parent can't look into the child's memory, so records are written
 * to standard error and matched as text.
 */
#include "zebbase/log/assert.h"

#include "support/recording-sink.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zebbase {
namespace {

// Writes each record to standard error, where a death test finds it.
class StderrSink : public ILogger {
public:
    void Log(const LogEntry& entry) override
    {
        std::fprintf(stderr, "[%d %s %s] %s\n", entry.level, entry.info->GetTypeName().c_str(),
                     entry.info->GetFunctionName(), entry.Text().c_str());
    }
};

void InstallStderrSink()
{
    // The reference comes first, since it is what makes an instance for the next line to use. It
    // is not released here; a caller that wants the dispatcher gone releases it.
    LogDispatcher::AddInstanceRef();
    LogDispatcher::GetInstance()->AddLogger(std::make_unique<StderrSink>());
}

bool Positive(int value)
{
    // The comma runs the assertion first and then yields the comparison, so a handler that returns
    // lets the caller see false.
    return ZEBBASE_ASSERT(value > 0), value > 0;
}

TEST(AssertDeathTest, LogsTheFailureAndEndsTheProcess)
{
    // The dots beside "anonymous" stand for the braces in the function name; the escaped brackets
    // and parentheses are matched literally.
    EXPECT_DEATH(
        {
            InstallStderrSink();
            Positive(-1);
        },
        R"(\[3 Assert bool zebbase::.anonymous.::Positive\(int\)\] Assertion value > 0 failed! )");
    EXPECT_DEATH(
        {
            InstallStderrSink();
            ZEBBASE_FAIL("Not implemented!");
        },
        R"(Assertion "Not implemented!" failed! )");
    // A record that was merely queued could be lost when the process ends before the thread gets
    // to it.
    EXPECT_DEATH(
        {
            InstallStderrSink();
            LogDispatcher::GetInstance()->Start();
            AssertionFailed(nullptr, "f", "file.cpp", 1);
        },
        R"(Assertion \(nullptr\) failed! )")
        << "delivered at once though the thread runs";
}

// A plain pattern asks for text that is present; this matcher passes when the text is absent from
// the child's output.
class Lacks : public testing::MatcherInterface<const std::string&> {
public:
    explicit Lacks(std::string text) : m_text(std::move(text)) {}
    bool MatchAndExplain(const std::string& output, testing::MatchResultListener*) const override
    {
        return output.find(m_text) == std::string::npos;
    }
    void DescribeTo(std::ostream* os) const override { *os << "lacks " << m_text; }

private:
    std::string m_text;
};

TEST(AssertDeathTest, EndsTheProcessWithoutARecordWhenNoDispatcherExists)
{
    EXPECT_DEATH(Positive(0), testing::MakeMatcher(new Lacks("Assertion")));
    // Releasing the only reference must leave the same state as never having had a dispatcher: the
    // process still ends, with no record.
    EXPECT_DEATH(
        {
            InstallStderrSink();
            LogDispatcher::ReleaseInstanceRef();
            Positive(0);
        },
        testing::MakeMatcher(new Lacks("Assertion")));
}

TEST(Assert, LogsARecordWithAScopeOfItsOwn)
{
    test::InstalledDispatcher dispatcher;
    LogAssertionFailure("\"Unknown thread priority\"", "int f()", "src/thread.cpp", 12);
    LogAssertionFailure(nullptr, "int f()", "src/thread.cpp", 13);
    const auto records = dispatcher.recording->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "Assertion \"Unknown thread priority\" failed! ");
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].type, "Assert");
    EXPECT_EQ(records[0].file, "src/thread.cpp");
    EXPECT_EQ(records[0].line, 12u);
    EXPECT_EQ(records[1].text, "Assertion (nullptr) failed! ");
    EXPECT_EQ(LogDispatcher::InFlight().load(), 0);
}

TEST(Assert, PassesTheExpressionToTheHandler)
{
    // Static, so that the lambda can reach it without a capture.
    static std::string seen;
    const auto previous = SetAssertionHandler([](const char* expression, const char* function, const char*, uint32_t) {
        seen = std::string(expression) + " in " + function;
    });
    EXPECT_TRUE(Positive(1));
    EXPECT_EQ(seen, "");
    EXPECT_FALSE(Positive(-5));
    EXPECT_EQ(seen, "value > 0 in bool zebbase::{anonymous}::Positive(int)");
    // Without this, later failed assertions would go on calling the lambda.
    SetAssertionHandler(previous);
}

} // namespace
} // namespace zebbase
