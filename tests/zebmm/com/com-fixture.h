// A test in the multithreaded apartment that fails when a COM object outlives it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include "comkit/module.h"

namespace test {

class ComTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    void TearDown() override
    {
        EXPECT_EQ(comkit::Module::Objects(), 0) << "a COM object outlived its test";
        CoUninitialize();
    }
};

} // namespace test
