/*
 * Turns a scenario into JSON, plays it in a Python process and reads that process's lines. Each
 * Scenario call adds a finished JSON fragment to the latest connection, and ToJson only joins
 * them. The ScriptedPeer constructor sends the JSON, ends the input and waits for the line that
 * names the port. Finish reads the later lines, decodes the received bytes and gathers every other
 * line as a failure.
 */
#include "support/scripted-peer.h"

#include <cstdio>
#include <stdexcept>

namespace test {
namespace {

// A JSON string whose characters 0 to 255 stand for the bytes.
std::string JsonText(std::string_view bytes)
{
    std::string json = "\"";
    for (const char c : bytes) {
        // Where char is signed, byte 0x80 would be negative and print as ffffff80 instead of 0080.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            json += c;
        } else {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        }
    }
    return json + "\"";
}

// Reads back what JsonText writes, and the short escapes that Python's encoder uses as well.
std::string BytesOfJson(std::string_view json)
{
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        throw std::runtime_error("scripted peer: not a JSON string: " + std::string(json));
    std::string bytes;
    // Runs between the two quotes: it starts after the first and stops before the last.
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] != '\\') {
            bytes += json[i];
            continue;
        }
        const char kind = json[++i];
        switch (kind) {
        case 'u':
            bytes += static_cast<char>(std::stoi(std::string(json.substr(i + 1, 4)), nullptr, 16));
            i += 4;
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'f':
            bytes += '\f';
            break;
        default:
            // An escaped quote, backslash or slash stands for itself.
            bytes += kind;
        }
    }
    return bytes;
}

// The path is relative because Process runs its command in the repository's root.
const std::string PeerCommand = Python + " tests/support/scripted-peer.py";

} // namespace

Scenario& Scenario::Accept()
{
    m_connections.emplace_back();
    return *this;
}

Scenario& Scenario::Step(std::string step)
{
    // Without a connection there is no list for back() to return.
    if (m_connections.empty())
        throw std::logic_error("a scenario's steps follow an Accept");
    m_connections.back().push_back(std::move(step));
    return *this;
}

Scenario& Scenario::Expect(std::string_view text)
{
    return Step("{\"expect\": " + JsonText(text) + "}");
}

Scenario& Scenario::Send(std::string_view bytes)
{
    // No sizes means that the rest, sent last, is the whole text.
    return SendInPieces(bytes, {});
}

Scenario& Scenario::SendInPieces(std::string_view bytes, const std::vector<std::size_t>& sizes)
{
    std::string pieces;
    for (const auto size : sizes)
        pieces += (pieces.empty() ? "" : ", ") + std::to_string(size);
    return Step("{\"send\": " + JsonText(bytes) + ", \"pieces\": [" + pieces + "]}");
}

Scenario& Scenario::Stall(double seconds)
{
    return Step("{\"stall\": " + std::to_string(seconds) + "}");
}

Scenario& Scenario::StallUntilClosed()
{
    return Step("{\"stall\": null}");
}

Scenario& Scenario::Close()
{
    return Step("{\"close\": true}");
}

Scenario& Scenario::Reset()
{
    return Step("{\"reset\": true}");
}

std::string Scenario::ToJson() const
{
    std::string json = "[";
    for (const auto& steps : m_connections) {
        // A length above 1 means that a connection already follows the opening bracket; two
        // without steps give [[], []].
        json += json.size() > 1 ? ", [" : "[";
        for (std::size_t i = 0; i < steps.size(); ++i)
            json += (i > 0 ? ", " : "") + steps[i];
        json += "]";
    }
    return json + "]";
}

ScriptedPeer::ScriptedPeer(const Scenario& scenario, double limitSeconds)
    : m_process(std::make_unique<Process>(PeerCommand + " " + std::to_string(limitSeconds)))
{
    m_process->Write(scenario.ToJson());
    m_process->CloseInput();
    // Blocks until the peer reports its port or ends; when it ends without a line, its errors go
    // into the exception.
    const auto line = m_process->ReadLine();
    if (!line || !line->starts_with("listening "))
        throw std::runtime_error("scripted peer did not start: " + m_process->Errors());
    // The prefix is 10 characters long, so "listening 40123" gives 40123.
    m_port = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
}

ScriptedPeer::~ScriptedPeer() = default;

std::string ScriptedPeer::Finish()
{
    std::string failures;
    while (const auto line = m_process->ReadLine()) {
        if (*line == "done")
            break;
        if (line->starts_with("received ")) {
            // The search starts after the 9 characters of "received " and finds the space behind
            // the connection's number: in received 0 "x" it is at 10, and the JSON starts at 11.
            const auto space = line->find(' ', 9);
            m_received.push_back(BytesOfJson(std::string_view(*line).substr(space + 1)));
        } else {
            failures += *line + "\n";
        }
    }
    if (m_process->Wait() != 0)
        failures += "scripted peer ended with an error: " + m_process->Errors();
    return failures;
}

std::string ScriptedPeer::Received(std::size_t connection) const
{
    // An index beyond the recorded connections gives the same empty string as one that received
    // nothing.
    return connection < m_received.size() ? m_received[connection] : std::string();
}

std::uint16_t ScriptedPeer::UnusedPort()
{
    // The output may end in a newline, at which stoi stops.
    return static_cast<std::uint16_t>(std::stoi(Shell(PeerCommand + " --unused-port")));
}

} // namespace test
