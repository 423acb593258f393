// A test that runs on the real thread pool: the runtime is started for the test and stopped after it.
#pragma once

#include "zebbase/req/thread-pool.h"

#include <gtest/gtest.h>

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

private:
    bool m_started = true;
};

} // namespace test
