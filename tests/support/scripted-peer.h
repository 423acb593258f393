// A TCP peer on a loopback port that plays a scenario given as data: on each connection that it accepts it expects
// bytes, sends them whole or in pieces, stalls, closes or resets, as its steps say. Tests of clients use it to make a
// server misbehave on command. One thread at a time uses an object.
#pragma once

#include "support/process.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// The steps of each connection, in the order in which the peer accepts them.
class Scenario {
public:
    // Begins the steps of the next connection.
    Scenario& Accept();

    // Reads until the text has come, and goes on after it.
    Scenario& Expect(std::string_view text);
    Scenario& Send(std::string_view bytes);
    // Sends the bytes in pieces of these sizes, the rest last, with a pause after each.
    Scenario& SendInPieces(std::string_view bytes, const std::vector<std::size_t>& sizes);
    // Reads and answers nothing for that long.
    Scenario& Stall(double seconds);
    // Reads and answers nothing until the client ends the connection, which must happen.
    Scenario& StallUntilClosed();
    // Ends the connection in order, or with a reset. Without either it ends in order after its last step.
    Scenario& Close();
    Scenario& Reset();

    // The scenario as the peer reads it.
    std::string ToJson() const;

private:
    Scenario& Step(std::string step);

    std::vector<std::vector<std::string>> m_connections;
};

class ScriptedPeer {
public:
    // Starts the peer, which listens once the constructor returns. A connection that has not come, or a step that still
    // waits, when the time limit has passed fails.
    explicit ScriptedPeer(const Scenario& scenario, double limitSeconds = 30);
    ~ScriptedPeer();

    std::uint16_t Port() const { return m_port; }

    // Waits until every connection of the scenario has ended. Empty when all steps passed, else what failed.
    std::string Finish();

    // What the peer received on a connection, counted from 0; known after Finish.
    std::string Received(std::size_t connection) const;

    // A loopback port on which nothing listens, so that a connect is refused.
    static std::uint16_t UnusedPort();

private:
    std::unique_ptr<Process> m_process;
    std::uint16_t m_port = 0;
    std::vector<std::string> m_received;
};

} // namespace test
