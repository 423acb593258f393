/*
 * Links the test to the launcher by one loopback TCP connection. The constructor listens, starts
 * the launcher with the port as its argument and accepts its connection; Send and Receive then
 * move whole byte counts and throw when the socket fails. The destructor ends the sending side and
 * reads until the other side has closed.
 */
#include "support/process-channel.h"

#include "support/files.h"
#include "support/process.h"

#include <stdexcept>

#include <winsock2.h>

namespace test {
namespace {

void Require(bool done, const char* what)
{
    if (!done)
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(GetLastError()));
}

// Wine starts a Linux program when asked to, but gives no handle of it: what it leaves in the process information is
// no handle of ours, and may equal one (the listening socket's, say), so nothing of it is closed.
void StartLauncher(int port)
{
    // Wine maps Z: to the Linux root by default, so the program is found there, while the command
    // line keeps the Linux paths.
    const auto program = "Z:" + Python;
    auto line = Python + " -IS \"" + ProjectPath("tests/support/launcher.py") + "\" " + std::to_string(port);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Require(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                           &startup, &process),
            "starting the launcher");
}

} // namespace

ProcessChannel::ProcessChannel()
{
    WSADATA winsock;
    Require(WSAStartup(MAKEWORD(2, 2), &winsock) == 0, "WSAStartup");
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so bind picks a free one, and getsockname writes it back here for the
    // launcher.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    Require(bind(listener, name, size) == 0 && listen(listener, 1) == 0 && getsockname(listener, name, &size) == 0,
            "listening");
    // Started only once the socket listens, so a connect that comes before accept waits in the
    // backlog.
    StartLauncher(ntohs(address.sin_port));
    m_socket = accept(listener, nullptr, nullptr);
    closesocket(listener);
    Require(m_socket != -1, "accept");
}

ProcessChannel::~ProcessChannel()
{
    shutdown(m_socket, SD_SEND);
    char ignored[4096];
    while (recv(m_socket, ignored, sizeof ignored, 0) > 0) {
    }
    closesocket(m_socket);
    WSACleanup();
}

void ProcessChannel::Send(std::string_view bytes)
{
    Require(send(m_socket, bytes.data(), bytes.size(), 0) == std::ssize(bytes), "sending to the launcher");
}

std::string ProcessChannel::Receive(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t filled = 0; filled < size;) {
        // One recv may bring only part: 5 bytes can come as 2 and then 3. Zero means that the
        // other side has closed, and throws. A size of 0 never gets here.
        const int received = recv(m_socket, bytes.data() + filled, size - filled, 0);
        Require(received > 0, "receiving from the launcher");
        filled += received;
    }
    return bytes;
}

} // namespace test
