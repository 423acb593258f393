#include "zebbase/net/tcp-connection.h"

#include "support/process.h"
#include "support/scripted-peer.h"
#include "zebbase/net/io-completion.h"
#include "zebbase/req/runtime-fixture.h"
#include "zebbase/req/windows/pool-environment.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace zebbase {
namespace {

constexpr std::uint32_t Aborted = 995;     // ERROR_OPERATION_ABORTED
constexpr std::uint32_t NotSocket = 10038; // WSAENOTSOCK
constexpr std::uint32_t Refused = 1225;    // ERROR_CONNECTION_REFUSED, as the pool reports it
constexpr std::uint32_t ResetByPeer = 64;  // ERROR_NETNAME_DELETED, as the pool reports a reset

EndPoint Loopback(std::uint16_t port)
{
    return {IPAddress(std::string("127.0.0.1")), port};
}

// Wine keeps a descriptor in this process for each socket that it uses, so a socket left open shows here. Wine has
// descriptors of its own too (pipes for each thread, Unix sockets that it opens as it needs them), so only those that
// the kernel lists as TCP sockets are counted. The shell that counts them costs one of its own, before and after alike;
// the listener that started it has just been closed, and its descriptor may still be there, so listening sockets are
// left out: the connections under test never listen.
std::size_t OpenSockets()
{
    std::ifstream stat("Z:/proc/self/stat");
    long long linuxProcess = 0;
    stat >> linuxProcess;
    const auto process = "/proc/" + std::to_string(linuxProcess);
    const auto count = test::Shell("comm -12 <(find " + process +
                                   "/fd -lname 'socket:*' -printf '%l\\n' | tr -dc '0-9\\n' | sort) <(awk "
                                   "'NR > 1 && $4 != \"0A\" { print $10 }' " +
                                   process + "/net/tcp " + process + "/net/tcp6 | sort) | wc -l");
    return std::stoul(count);
}

class TCPConnectionTest : public test::RuntimeTest {
protected:
    // Connects a new connection to the port and returns it, or an empty pointer when the connect failed.
    std::shared_ptr<TCPConnection> Connected(std::uint16_t port)
    {
        auto connection = TCPConnection::Create(Loopback(port));
        if (!connection)
            return nullptr;
        const auto done = test::IoCompletion::Make();
        connection->Connect(done->Prepare());
        const auto result = done->Wait();
        if (!result || result->ioResult != 0 || !connection->CompleteConnect())
            return nullptr;
        return connection;
    }
};

TEST_F(TCPConnectionTest, ConnectsWritesReadsAndDisconnects)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Expect("hello").Send("world").Close());
    const auto connection = TCPConnection::Create(Loopback(peer.Port()));
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->GetLocalEndPoint().IsValid());

    const auto done = test::IoCompletion::Make();
    connection->Connect(done->Prepare());
    auto result = done->Wait();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->ioResult, 0u);
    ASSERT_TRUE(connection->CompleteConnect());
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(connection->GetLocalEndPoint().GetAddress(), IPAddress(std::string("127.0.0.1")));
    EXPECT_NE(connection->GetLocalEndPoint().GetPort(), 0);
    EXPECT_EQ(connection->GetRemoteEndPoint(), Loopback(peer.Port()));

    const std::string hello = "hello";
    connection->Send(done->Prepare(), hello.data(), hello.size());
    result = done->Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ioResult, 0u);
    EXPECT_EQ(result->bytes, hello.size());

    std::string received;
    char buffer[64];
    for (;;) {
        connection->Receive(done->Prepare(), buffer, sizeof buffer);
        result = done->Wait();
        ASSERT_TRUE(result);
        ASSERT_EQ(result->ioResult, 0u);
        if (result->bytes == 0) // the peer closed its side
            break;
        received.append(buffer, result->bytes);
    }
    EXPECT_EQ(received, "world");

    connection->Disconnect(done->Prepare());
    result = done->Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ioResult, 0u);
    EXPECT_EQ(peer.Finish(), "");
    EXPECT_EQ(peer.Received(0), "hello");

    connection->Close();
    connection->Close();
    EXPECT_FALSE(connection->IsConnected());
    connection->Send(done->Prepare(), hello.data(), hello.size());
    result = done->Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ioResult, NotSocket);
    EXPECT_FALSE(result->onStartingThread);
}

// A refused connect, a reset and a stall ended by Close each end every operation once, and repeating them leaves no
// socket behind.
TEST_F(TCPConnectionTest, EndsEveryOperationOnceWhenRefusedResetOrClosed)
{
    constexpr int Rounds = 20;
    const auto unused = test::ScriptedPeer::UnusedPort();
    test::Scenario scenario;
    for (int i = 0; i <= Rounds; ++i)
        scenario.Accept().Expect("x").Reset().Accept().StallUntilClosed();
    test::ScriptedPeer peer(scenario);

    const auto refused = [&] {
        const auto connection = TCPConnection::Create(Loopback(unused));
        ASSERT_TRUE(connection);
        const auto done = test::IoCompletion::Make();
        connection->Connect(done->Prepare());
        const auto result = done->Wait();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ioResult, Refused);
        EXPECT_FALSE(connection->IsConnected());
        connection->Close();
    };
    const auto reset = [&] {
        const auto connection = Connected(peer.Port());
        ASSERT_TRUE(connection);
        const auto read = test::IoCompletion::Make(), write = test::IoCompletion::Make();
        char buffer[16];
        connection->Receive(read->Prepare(), buffer, sizeof buffer);
        connection->Send(write->Prepare(), "x", 1);
        const auto written = write->Wait();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->ioResult, 0u);
        const auto result = read->Wait();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ioResult, ResetByPeer);
        connection->Close();
        EXPECT_EQ(read->Count() + write->Count(), 2u);
    };
    const auto stall = [&] {
        const auto connection = Connected(peer.Port());
        ASSERT_TRUE(connection);
        const std::shared_ptr<test::IoCompletion> reads[] = {test::IoCompletion::Make(), test::IoCompletion::Make()};
        char buffer[2][16];
        for (int i = 0; i < 2; ++i)
            connection->Receive(reads[i]->Prepare(), buffer[i], sizeof buffer[i]);
        EXPECT_FALSE(reads[0]->Wait(std::chrono::milliseconds(100)));
        connection->Close();
        for (const auto& read : reads) {
            const auto result = read->Wait();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->ioResult, Aborted);
            EXPECT_FALSE(read->Wait(std::chrono::milliseconds(10))) << "a read ended twice";
        }
    };

    const std::function<void()> scenarios[] = {refused, reset, stall};
    const auto round = [&] {
        for (const auto& run : scenarios)
            run();
    };
    // The first rounds may start the pool's threads, which take descriptors of their own.
    for (int i = 0; i < Rounds / 2; ++i)
        round();
    const auto before = OpenSockets();
    ASSERT_GE(before, 1u) << "the count sees the connection to the scripted peer, or it sees nothing";
    for (int i = Rounds / 2; i <= Rounds; ++i)
        round();
    // A closed socket's descriptor may stay a moment while its aborted operations wind down on the pool; a leaked
    // one stays for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto open = OpenSockets();
    for (; open > before + 2 && std::chrono::steady_clock::now() < deadline; open = OpenSockets())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(open, before + 2);
    EXPECT_EQ(peer.Finish(), "");
}

// The completion of a connection's last operation after its close ends the socket's binding with the pool. It is
// still returning when the runtime stops here: the stop must not release that binding again.
TEST_F(TCPConnectionTest, StopsWhileTheLastCompletionOfAClosedConnectionIsStillReturning)
{
    test::ScriptedPeer peer(test::Scenario().Accept().StallUntilClosed());
    const auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    static std::atomic<bool> returning;
    returning = false;
    pool::SetCompletionTestHook([] {
        returning = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    const auto read = test::IoCompletion::Make();
    char buffer[16];
    connection->Receive(read->Prepare(), buffer, sizeof buffer);
    connection->Close();
    const auto result = read->Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ioResult, Aborted);
    while (!returning)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopRuntime();
    pool::SetCompletionTestHook(nullptr);
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(TCPConnectionTest, MakesNoConnectionToAnInvalidEndPoint)
{
    EXPECT_FALSE(TCPConnection::Create(EndPoint()));
    EXPECT_FALSE(TCPConnection::Create(EndPoint(IPAddress(std::string("cam")), 80)));
}

} // namespace
} // namespace zebbase
