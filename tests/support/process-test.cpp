/*
 * Runs real shell commands to check what passes through a process and that destroying its object
 * ends it.
 */
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace test {
namespace {

TEST(Process, CarriesBytesStatusAndFilesBothWays)
{
    // Zero bytes, a quote and a CRLF would show any text conversion, and the size exceeds a pipe's
    // usual buffer.
    const std::string bytes = std::string(1'000'000, '\0') + "it's\r\n";
    EXPECT_EQ(Shell("cat", bytes), bytes);
    EXPECT_THROW(Shell("false | cat"), std::runtime_error);

    const TempFolder folder;
    WriteFile(folder.Path("it's"), bytes);
    Shell("cp " + Quoted(folder.Path("it's")) + " " + Quoted(folder.Path("copy")));
    EXPECT_EQ(ReadFile(folder.Path("copy")), bytes);
}

TEST(Process, EndsWithItsObject)
{
    const TempFolder folder;
    const auto lock = "flock --nonblock " + Quoted(folder.Path("lock"));
    {
        Process holder(lock + " sh -c 'echo held; sleep 100'");
        // The line shows that the lock is taken before the second process tries it.
        ASSERT_EQ(holder.ReadLine(), "held");
        EXPECT_EQ(Process(lock + " true").Wait(), 1);
    }
    EXPECT_EQ(Process(lock + " true").Wait(), 0);
}

} // namespace
} // namespace test
