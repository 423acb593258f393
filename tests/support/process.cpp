/*
 * Drives a command through a channel that carries records, each a kind byte, a four-byte size and
 * the content. Input goes out as records; ReadLine and Wait take records in until they have what
 * they need, and sort them into output, errors or the exit status on the way. Nothing is received
 * outside those two calls.
 */
#include "support/process.h"

#include "support/process-channel.h"

#include <cstring>
#include <stdexcept>

namespace test {

// launcher.py describes the records.
Process::Process(std::string_view command) : m_channel(std::make_unique<ProcessChannel>())
{
    SendRecord('c', command);
}

Process::~Process() = default;

void Process::Write(std::string_view bytes)
{
    // An empty 'i' record is how CloseInput ends the input, so an empty write must send nothing.
    if (!bytes.empty())
        SendRecord('i', bytes);
}

void Process::CloseInput()
{
    SendRecord('i', {});
}

std::optional<std::string> Process::ReadLine()
{
    std::size_t end;
    while ((end = m_output.find('\n')) == std::string::npos) {
        // Tested only after the search, so lines received before the status are still handed out.
        if (m_status)
            return std::nullopt;
        ReceiveRecord();
    }
    auto line = m_output.substr(0, end);
    m_output.erase(0, end + 1);
    return line;
}

int Process::Wait()
{
    while (!m_status)
        ReceiveRecord();
    return *m_status;
}

void Process::SendRecord(char kind, std::string_view content)
{
    const auto size = static_cast<std::uint32_t>(content.size());
    m_channel->Send(std::string(1, kind).append(reinterpret_cast<const char*>(&size), sizeof size).append(content));
}

void Process::ReceiveRecord()
{
    std::uint32_t size = 0;
    const auto head = m_channel->Receive(1 + sizeof size);
    std::memcpy(&size, head.data() + 1, sizeof size);
    const auto content = m_channel->Receive(size);
    if (head[0] == 's')
        m_status = std::stoi(content);
    else
        (head[0] == 'o' ? m_output : m_errors) += content;
}

std::string Shell(std::string_view command, std::string_view input)
{
    Process process(command);
    process.Write(input);
    process.CloseInput();
    if (const int status = process.Wait(); status != 0)
        throw std::runtime_error(std::string(command) + ": status " + std::to_string(status) + "\n" + process.Errors());
    return process.Output();
}

std::string Quoted(std::string_view text)
{
    // The shell cannot escape a quote inside single quotes, so each one closes the word, adds \'
    // and opens it again: it's becomes 'it'\''s'.
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? "'\\''" : std::string(1, c);
    return word + "'";
}

} // namespace test
