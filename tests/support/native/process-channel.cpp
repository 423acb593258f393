/*
 * Starts the launcher as a child process with one end of a socket pair as its standard input, and
 * exchanges bytes with it over the other end.
 */
#include "support/process-channel.h"

#include "support/files.h"
#include "support/process.h"

#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

ProcessChannel::ProcessChannel()
{
    int ends[2];
    // Both ends close on exec, so the launcher inherits neither; the copy that adddup2 makes as
    // its standard input stays open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("can't make a socket pair");
    m_socket = ends[0];

    std::string python = Python, options = "-IS", script = ProjectPath("tests/support/launcher.py");
    char* const arguments[] = {python.data(), options.data(), script.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    pid_t launcher = 0;
    const int error = posix_spawn(&launcher, python.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Were this end kept open here, Receive would wait for ever after the launcher's death instead
    // of seeing the end of the stream.
    close(ends[1]);
    if (error != 0)
        throw std::runtime_error("can't start " + python);
    m_launcher = launcher;
}

ProcessChannel::~ProcessChannel()
{
    // The close comes first, since it ends the launcher's input.
    close(m_socket);
    waitpid(m_launcher, nullptr, 0);
}

void ProcessChannel::Send(std::string_view bytes)
{
    // MSG_NOSIGNAL turns a closed peer into an error, where SIGPIPE would end the test program.
    if (send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != std::ssize(bytes))
        throw std::runtime_error("the launcher has gone");
}

std::string ProcessChannel::Receive(std::size_t size)
{
    std::string bytes(size, '\0');
    if (recv(m_socket, bytes.data(), size, MSG_WAITALL) != std::ssize(bytes))
        throw std::runtime_error("the launcher has gone");
    return bytes;
}

} // namespace test
