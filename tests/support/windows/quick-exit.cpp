// Ends a COM test program as soon as its last test has run, with the tests' verdict as the exit status.
//
// Under heavy load, Wine now and then fails to finish a process that has used a single-threaded apartment: every test
// has passed and printed its result, and the process never exits. Leaving out the process's ending (and the system
// DLLs' detach code that runs in it) keeps that from turning a passed run into a time-out. Each test checks for itself
// that no COM object outlived it, so nothing that our code does at the end goes unchecked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace {

class QuickExit : public testing::Environment {
public:
    void TearDown() override
    {
        const bool passed = testing::UnitTest::GetInstance()->Passed();
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), passed ? 0 : 1);
    }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new QuickExit);

} // namespace
