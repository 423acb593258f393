// A test that runs on the real thread pool: the runtime is started for the test and stopped after it.
#pragma once

#include "zebbase/req/thread-pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace test {

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zebbase::AsyncRuntime::AddInstanceRef();
        zebbase::AsyncRuntime::Startup();
    }
    void TearDown() override
    {
        if (m_started)
            zebbase::AsyncRuntime::Shutdown();
        zebbase::AsyncRuntime::ReleaseInstanceRef();
    }
    void RestartRuntime()
    {
        zebbase::AsyncRuntime::Startup();
        m_started = true;
    }
    void StopRuntime()
    {
        zebbase::AsyncRuntime::Shutdown();
        m_started = false;
    }
    // Stops the runtime on a thread of its own; false when that did not return in time, so that a Shutdown that
    // waits for ever fails the test instead of hanging it. The runtime counts as stopped either way.
    bool StopRuntimeWithin(std::chrono::seconds limit)
    {
        m_started = false;
        const auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread([done] {
            zebbase::AsyncRuntime::Shutdown();
            *done = true;
        }).detach();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!*done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return *done;
    }

private:
    bool m_started = true;
};

} // namespace test
