// Log records written into the host's logger, and what happens once it is released.
#include <gtest/gtest.h>

#include <cstring>

#include "com-fixture.h"
#include "host/host-logger.h"
#include "zebbase/log/logger-info.h"
#include "zebmm/com/ombv-logger.h"

namespace {

using HostLogger = test::ComTest;

// A record of the given level whose text lies in two chunks.
struct Entry {
    Entry(std::int32_t level, const char* first, const char* second, zebbase::LoggerInfo* info = nullptr)
    {
        Fill(m_chunks[0], first);
        Fill(m_chunks[1], second);
        m_chunks[0].next = &m_chunks[1];
        entry.level = level;
        entry.text = &m_chunks[0];
        entry.info = info;
    }
    static void Fill(zebbase::CharChunk<char>& chunk, const char* text)
    {
        chunk.used = std::strlen(text);
        std::memcpy(chunk.text, text, chunk.used + 1);
        chunk.next = nullptr;
    }
    zebbase::CharChunk<char> m_chunks[2];
    zebbase::LogEntry entry;
};

TEST_F(HostLogger, WritesEachRecordWithTheHostsLevelAsOneMessage)
{
    auto host = comkit::Make<host::Logger>();
    {
        zebmm::com::OMBVLogger logger(host.Get());
        zebbase::DynamicLoggerInfo site(0, "a.cpp", "a::B", "void a::B::Connect()");
        const struct {
            std::int32_t level;
            LONG hostLevel;
        } levels[] = {{4, 0}, {3, 0}, {2, 1}, {1, 2}, {0, 3}};
        for (const auto& [level, hostLevel] : levels)
            logger.Log(Entry(level, "Connected ", "to the camera", &site).entry);
        logger.Log(Entry(2, "no ", "site").entry);

        const auto lines = host->Lines();
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t n = 0; n < 5; ++n) {
            EXPECT_EQ(lines[n].level, levels[n].hostLevel);
            EXPECT_EQ(lines[n].message, L"Connected to the camera");
            EXPECT_EQ(lines[n].function, L"void a::B::Connect()");
            EXPECT_TRUE(lines[n].hasFunction);
        }
        EXPECT_FALSE(lines[5].hasFunction);

        logger.ReleaseLogger();
        logger.Log(Entry(4, "after ", "shut-down").entry);
        EXPECT_EQ(host->Lines().size(), 6u);
    }
    host.Reset();
}

} // namespace
