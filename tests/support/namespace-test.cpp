#include "support/process.h"

#include <gtest/gtest.h>

namespace test {
namespace {

// The tests of discovery and multicast rely on this to keep their datagrams on this machine.
TEST(Namespace, HasNoInterfaceButTheLoopback)
{
    EXPECT_EQ(
        Shell("ip -brief link | cut -d' ' -f1 | grep -vE '^(sit|tunl|ip6tnl|ip6?_vti|gre|gretap|erspan|ip6gre)0'"),
        "lo\n");
    EXPECT_EQ(Shell("ip -4 -brief address show lo | xargs"), "lo UNKNOWN 10.9.0.1/24 127.0.0.1/8\n");
}

} // namespace
} // namespace test
