// Runs in a network namespace of its own, with a link whose far end answers nothing, so that a connect through it stays
// pending.
#include "support/process.h"
#include "zebbase/net/io-completion.h"
#include "zebbase/net/tcp-connection.h"
#include "zebbase/req/runtime-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace zebbase {
namespace {

constexpr std::uint32_t Aborted = 995; // ERROR_OPERATION_ABORTED

using PendingConnectTest = test::RuntimeTest;

TEST_F(PendingConnectTest, CloseEndsAPendingConnectOnce)
{
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; set -e\n"
                "ip link add va0 type veth peer name vb0; ip addr add 10.1.0.1/24 dev va0\n"
                "ip link set va0 up; ip link set vb0 up\n"
                "ip neigh add 10.1.0.2 lladdr 02:00:00:00:00:02 dev va0 nud permanent\n");
    const auto connection = TCPConnection::Create({IPAddress(std::string("10.1.0.2")), 80});
    ASSERT_TRUE(connection);
    const auto done = test::IoCompletion::Make();
    connection->Connect(done->Prepare());
    const auto early = done->Wait(std::chrono::milliseconds(300));
    ASSERT_FALSE(early) << "the connect ended with " << early->ioResult;
    connection->Close();
    const auto result = done->Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ioResult, Aborted);
    EXPECT_FALSE(result->onStartingThread);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(done->Wait(std::chrono::milliseconds(100))) << "the connect ended twice";
}

} // namespace
} // namespace zebbase
