// Runs the Linux programs that tests use as peers and judges (ffmpeg, openssl, the simulated camera), from both builds.
// One thread at a time uses an object.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace test {

// Debian's own Python, which has the GStreamer bindings.
inline const std::string Python = "/usr/bin/python3";

class ProcessChannel;

// A bash command line that runs beside the test, in the repository's root folder. It is killed, with everything that it
// started, when the object goes or the test's process ends.
class Process {
public:
    explicit Process(std::string_view command);
    ~Process();

    void Write(std::string_view bytes);
    void CloseInput();

    // The next line of standard output without its line end; nothing once the command has ended.
    std::optional<std::string> ReadLine();

    // Waits for the command's end and gives its exit status.
    int Wait();

    // What the command has written, as far as ReadLine or Wait have received it and ReadLine has not taken it.
    const std::string& Output() const { return m_output; }
    const std::string& Errors() const { return m_errors; }

private:
    void SendRecord(char kind, std::string_view content);
    void ReceiveRecord();

    std::unique_ptr<ProcessChannel> m_channel;
    std::string m_output;
    std::string m_errors;
    std::optional<int> m_status;
};

// Runs a command line to its end and gives its standard output. Throws, with its standard error, when it fails.
std::string Shell(std::string_view command, std::string_view input = {});

// One word of a command line, whatever the text holds.
std::string Quoted(std::string_view text);

} // namespace test
