// A parent heap for tests that takes its memory from the platform and counts what passes through it, and a fixture
// that starts the library for a test's life. One test thread uses the counts; the heap under test locks around them.
// Like the segment heap, the parent gives memory that starts 96 bytes into a page, which fixes how many pages of a
// segment a child heap can use.
#pragma once

#include "zebbase/log/assert.h"
#include "zebmm/base/heap.h"
#include "zebmm/base/platform-block.h"
#include "zebmm/base/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zebmm::test {

class CountingParent : public IHeap {
public:
    static constexpr std::size_t kOffset = 96;

    void* Reserve(std::size_t size) override
    {
        auto* block = static_cast<std::uint8_t*>(PlatformAllocate(size + IHeapPage::kPageSize + kOffset));
        if (!block)
            return nullptr;
        ++reservations;
        auto* start = static_cast<std::uint8_t*>(IHeapPage::PageOf(block + IHeapPage::kPageSize)) + kOffset;
        // The platform block's address lies just before the memory handed out.
        std::memcpy(start - sizeof(block), &block, sizeof(block));
        std::memcpy(start - 2 * sizeof(size), &size, sizeof(size));
        return start;
    }
    std::size_t Unreserve(void* pointer) override
    {
        --reservations;
        auto* start = static_cast<std::uint8_t*>(pointer);
        void* block = nullptr;
        std::size_t size = 0;
        std::memcpy(&block, start - sizeof(block), sizeof(block));
        std::memcpy(&size, start - 2 * sizeof(size), sizeof(size));
        PlatformFree(block);
        return size;
    }
    void OnDeallocate(std::size_t size, void*) override { freed += size; }
    TypedMutexBase& GetMutex() override { return m_mutex; }
    bool Cleanup() override { return reservations == 0; }
    void* Allocate(std::size_t) override { return nullptr; }
    void Deallocate(void*) override {}

    std::atomic<int> reservations{0};
    std::atomic<std::size_t> freed{0};

private:
    TypedMutex<CountingParent> m_mutex;
};

class HeapTest : public testing::Test {
protected:
    HeapTest() { Startup::AddInstanceRef(); }
    ~HeapTest() override { Startup::ReleaseInstanceRef(); }
};

// Ends the process with the failed assertion's text on standard error, so that a death test tells it from a crash.
[[noreturn]] inline void PrintAndAbort(const char* expression, const char*, const char*, std::uint32_t)
{
    std::fprintf(stderr, "assertion %s\n", expression);
    std::fflush(stderr);
    std::abort();
}

// Runs statement in a death test with the assertions printed.
#define EXPECT_ASSERTION(statement, text)                                                                              \
    EXPECT_DEATH(                                                                                                      \
        {                                                                                                              \
            zebbase::SetAssertionHandler(&::zebmm::test::PrintAndAbort);                                               \
            statement;                                                                                                 \
        },                                                                                                             \
        "assertion .*" text)

inline std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

} // namespace zebmm::test
