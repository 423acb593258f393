/*
 * Checks the scripted peer with small Python socket clients. Client runs a script to its end
 * through Shell, which throws when the script fails, and returns what it printed. The scenario
 * tests call Finish after their clients, since only that collects the failures and the received
 * bytes; the last test needs no peer, just a port that refuses.
 */
#include "support/scripted-peer.h"

#include <gtest/gtest.h>

namespace test {
namespace {

// The peer is checked from a Linux client here; the socket tests use it from the Windows build.
std::string Client(std::uint16_t port, std::string_view script)
{
    // The script is quoted into one shell word, and the port reaches it as sys.argv[1].
    return Shell(Python + " -c " + Quoted(std::string(script)) + " " + std::to_string(port));
}

constexpr std::string_view Connect = "import socket, sys\n"
                                     "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n";

TEST(ScriptedPeer, PlaysItsStepsAndReportsWhatItGot)
{
    // The length is given because the bytes include a zero, at which a plain literal would end.
    const std::string binary("\x24\x00\x00\x02\xff\x80", 6);
    // The answer is 19 bytes of text and 6 binary ones, so the sizes 3 and 10 leave a last piece
    // of 12.
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect("\r\n\r\n")
                          .SendInPieces("RTSP/1.0 200 OK\r\n\r\n" + binary, {3, 10})
                          .Close()
                          .Accept()
                          .Expect("x")
                          .Reset());
    // The loop ends when recv gives no bytes, which is an orderly close; hex keeps the binary
    // bytes intact in the printed text.
    const auto first = Client(peer.Port(), std::string(Connect) + "s.sendall(b'OPTIONS * RTSP/1.0\\r\\n\\r\\n')\n"
                                                                  "got = b''\n"
                                                                  "while d := s.recv(100): got += d\n"
                                                                  "print(got.hex())\n");
    EXPECT_EQ(first, "525453502f312e3020323030204f4b0d0a0d0a24000002ff80\n");
    // After an orderly close recv would return b'' and the script would print that instead of
    // 'reset'.
    const auto second = Client(peer.Port(), std::string(Connect) + "s.sendall(b'x')\n"
                                                                   "try:\n"
                                                                   "    print(s.recv(100))\n"
                                                                   "except ConnectionResetError:\n"
                                                                   "    print('reset')\n");
    EXPECT_EQ(second, "reset\n");
    EXPECT_EQ(peer.Finish(), "");
    EXPECT_EQ(peer.Received(0), "OPTIONS * RTSP/1.0\r\n\r\n");
    EXPECT_EQ(peer.Received(1), "x");
}

TEST(ScriptedPeer, ReportsStepsThatFailed)
{
    // No client makes the second connection, so its accept fails by the time limit; one second
    // keeps that wait short.
    ScriptedPeer peer(Scenario().Accept().Expect("never").Accept().StallUntilClosed(), 1);
    Client(peer.Port(), std::string(Connect) + "s.sendall(b'other'); s.close()\n");
    const auto failures = peer.Finish();
    EXPECT_NE(failures.find("failed 0 0: the other side ended while expecting b'never', got b'other'"),
              std::string::npos)
        << failures;
    EXPECT_NE(failures.find("failed 1 accept"), std::string::npos) << failures;
}

TEST(ScriptedPeer, KnowsAPortWhereNothingListens)
{
    const auto port = ScriptedPeer::UnusedPort();
    EXPECT_EQ(Client(port, "import socket, sys\n"
                           "try:\n"
                           "    socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                           "except ConnectionRefusedError:\n"
                           "    print('refused')\n"),
              "refused\n");
}

} // namespace
} // namespace test
