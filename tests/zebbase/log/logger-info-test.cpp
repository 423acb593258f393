/*
 * Checks the static scopes behind the logging statements: they are listed before any statement
 * runs, each holds its own threshold, and they supply the file, type, function and line of a
 * record. The statements sit in small functions, and the tests find their scopes by walking the
 * static list and comparing file names. The first test compares that list in full, so adding,
 * removing or reordering a logging statement here means changing its expected names too.
 */
#include "zebbase/log/log-statement.h"

#include "support/recording-sink.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zebbase {
namespace {

// Each statement here has its own scope; the tests find them by this file's name.
constexpr std::string_view ThisFile = "tests/zebbase/log/logger-info-test.cpp";

// The string_view makes this a comparison of text, not of pointers. The result keeps the order of
// the static list, which the first test relies on.
std::vector<LoggerInfo*> ScopesOfThisFile()
{
    std::vector<LoggerInfo*> scopes;
    for (LoggerInfo* scope = LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        if (scope->GetFileName() == ThisFile)
            scopes.push_back(scope);
    return scopes;
}

// Its scope must be listed although the statement never runs.
void NeverCalled()
{
    ZEBBASE_LOG(2, "never written");
}

struct Camera {
    // The added 1 points at the line below, so the statement must stay directly under this
    // constant.
    static constexpr uint32_t ConnectLine = __LINE__ + 1;
    void Connect(int level) { ZEBBASE_LOG_FOR(17, level, "connect at level " << level); }
};

int evaluated = 0;
// Counts its own calls, which shows whether a statement evaluated its pieces.
int Evaluated()
{
    return ++evaluated;
}

void LogAtEveryLevel(int level)
{
    ZEBBASE_LOG(level, "level " << level << " piece " << Evaluated());
}

TEST(LoggerInfo, ListsEveryStaticScopeOnceBeforeAnyStatementRan)
{
    std::vector<std::string> functions;
    for (LoggerInfo* scope : ScopesOfThisFile()) {
        EXPECT_TRUE(scope->IsStatic());
        EXPECT_EQ(scope->level.load(), DefaultLogLevel);
        functions.push_back(scope->GetFunctionName());
    }
    // In the order of the statements in this file, the one in the next test included.
    const std::vector<std::string> expected = {
        "void zebbase::{anonymous}::NeverCalled()",
        "void zebbase::{anonymous}::Camera::Connect(int)",
        "void zebbase::{anonymous}::LogAtEveryLevel(int)",
        "virtual void zebbase::{anonymous}::LoggerInfo_WritesStatementsFromTheThresholdOn_Test::TestBody()",
    };
    EXPECT_EQ(functions, expected);
    (void)&NeverCalled;
}

TEST(LoggerInfo, WritesStatementsFromTheThresholdOn)
{
    // Level 4 is above the default threshold, so it is the lack of a dispatcher that stops this
    // one.
    ZEBBASE_LOG(4, "written without a dispatcher: nothing happens");
    test::InstalledDispatcher dispatcher;
    LogAtEveryLevel(4);
    LoggerInfo* scope = nullptr;
    for (LoggerInfo* candidate : ScopesOfThisFile()) {
        const char* function = candidate->GetFunctionName();
        if (function && std::string_view(function) == "void zebbase::{anonymous}::LogAtEveryLevel(int)")
            scope = candidate;
    }
    ASSERT_NE(scope, nullptr);
    // A statement is written when its level is at least the threshold: threshold 3 lets 3 and 4
    // through out of 0 to 4.
    const struct {
        int32_t threshold;
        std::vector<int> written;
    } cases[] = {{3, {3, 4}}, {0, {0, 1, 2, 3, 4}}, {2, {2, 3, 4}}};
    for (const auto& c : cases) {
        scope->level = c.threshold;
        // Records pile up over the cases, so each case looks only at those added since this count.
        // The call above left 1 and the first case adds 2, so the second starts at 3.
        const size_t before = dispatcher.recording->Count();
        evaluated = 0;
        for (int level = 0; level <= 4; ++level)
            LogAtEveryLevel(level);
        const auto records = dispatcher.recording->Records();
        std::vector<int> written;
        for (size_t i = before; i < records.size(); ++i)
            written.push_back(records[i].level);
        EXPECT_EQ(written, c.written) << c.threshold;
        EXPECT_EQ(evaluated, static_cast<int>(c.written.size())) << "suppressed pieces are not evaluated";
    }
    // The last case has threshold 2 and a fresh counter: levels 2, 3 and 4 take the values 1, 2
    // and 3.
    EXPECT_EQ(dispatcher.recording->Records().back().text, "level 4 piece 3");
    EXPECT_EQ(dispatcher.recording->Records().back().file, ThisFile);

    // Camera's statement has a scope of its own, so the thresholds set in the loop do not touch
    // it, and level 2 just reaches the default.
    Camera().Connect(2);
    const auto record = dispatcher.recording->Records().back();
    EXPECT_EQ(record.text, "connect at level 2");
    EXPECT_EQ(record.instance, 17u);
    EXPECT_EQ(record.type, "zebbase::{anonymous}::Camera");
    EXPECT_EQ(record.line, Camera::ConnectLine);
}

TEST(LoggerInfo, TakesTheEnclosingClassFromTheFunctionName)
{
    // The return type, the arguments and the bracketed suffix must all be dropped. In the third
    // case the template arguments contain spaces, so cutting at the last space before the
    // function's name would leave only the closing bracket as the type. A function outside any
    // class or namespace gives an empty name.
    const struct {
        const char* function;
        const char* type;
    } cases[] = {
        {"void zebbase::LogDispatcher::Run()", "zebbase::LogDispatcher"},
        {"static zebbase::Time zebbase::Time::Now()", "zebbase::Time"},
        {"void a::B<std::map<int, int> >::F(int) const [with T = int]", "a::B<std::map<int, int> >"},
        {"int main()", ""},
    };
    for (const auto& [function, type] : cases)
        EXPECT_EQ(TypeNameOf(function), type) << function;
}

} // namespace
} // namespace zebbase
