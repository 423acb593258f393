// The registry's log filter: which pairs it reads, and which threshold each log scope ends with.
#include <gtest/gtest.h>

#include "onviftqv/log-filter.h"
#include "zebbase/log/logger-info.h"

namespace onviftqv {
namespace {

TEST(LogFilter, ReadsOneDigitPerPairAndSkipsWhatIsNoPair)
{
    using Pairs = std::map<std::string, int>;
    const struct {
        const wchar_t* text;
        Pairs pairs;
    } cases[] = {
        {L"advanced-rtsp=3;rtsp=1", {{"advanced-rtsp", 3}, {"rtsp", 1}}},
        {L"onvif=12", {{"onvif", 1}}},      // the "2" is skipped
        {L"onvif=x;rtsp=4", {{"rtsp", 4}}}, // a level that is no digit drops its pair only
        {L"a=1;a=7", {{"a", 7}}},           // a later equal fragment wins
        {L";;=3;b=;c=2;", {{"c", 2}}},      // no fragment, no level
        {L"x==5", {}},                      // "=" is the level, which is no digit
        {L"d=", {}},
        {L"", {}},
    };
    for (const auto& [text, pairs] : cases)
        EXPECT_EQ(ParseLogFilter(text), pairs) << testing::PrintToString(std::wstring(text));
}

// Two scopes of this test's own, registered like every logging statement's.
class Scope final : public zebbase::LoggerInfo {
public:
    explicit Scope(const char* file) : LoggerInfo(2), m_file(file) { RegisterStatic(this); }
    const char* GetFileName() const override { return m_file; }
    std::string GetTypeName() const override { return {}; }
    const char* GetFunctionName() const override { return ""; }
    bool IsStatic() const override { return true; }

private:
    const char* m_file;
};

Scope g_advanced("src/onvif/rtsp/Advanced-RTSP-client.cpp");
Scope g_other("src/onvif/soap/transaction-manager.cpp");

TEST(LogFilter, GivesMatchingFilesInAnyCaseTheLevelOfTheLastSortingFragment)
{
    ApplyLogFilter(L"advanced-rtsp=3;RTSP=1");
    // "RTSP" sorts before "advanced-rtsp", so the latter wins for the file that both match.
    EXPECT_EQ(g_advanced.level.load(), 3);
    ApplyLogFilter(L"advanced-rtsp=3;rtsp=1");
    EXPECT_EQ(g_advanced.level.load(), 1);
    EXPECT_EQ(g_other.level.load(), 2);
    ApplyLogFilter(L"soap=0");
    EXPECT_EQ(g_other.level.load(), 0);
}

} // namespace
} // namespace onviftqv
