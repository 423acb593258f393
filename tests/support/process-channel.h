// The byte stream between a test and one instance of launcher.py, which it starts. Each build has its own way to that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace test {

// Every operation throws std::runtime_error when it fails.
class ProcessChannel {
public:
    ProcessChannel();
    // Returns when the launcher has ended its command.
    ~ProcessChannel();
    ProcessChannel(const ProcessChannel&) = delete;
    ProcessChannel& operator=(const ProcessChannel&) = delete;

    void Send(std::string_view bytes);
    std::string Receive(std::size_t size);

private:
    std::intptr_t m_socket = -1;
    std::intptr_t m_launcher = 0;
};

} // namespace test
