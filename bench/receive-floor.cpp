// The floor of the receive benchmark: the least that receiving a stream's UDP packets costs on this system. One socket
// a stream on loopback, each with one overlapped WSARecvFrom that completes on a pool of four threads and is posted
// again at once, and nothing done with the bytes but counting them.
//
//     receive-floor STREAMS
//
// It prints "ports P1 P2 ...", receives until a line comes on standard input, and then prints "received PACKETS".

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPoolThreads = 4;
constexpr int kReceiveBufferSize = 4 * 1024 * 1024; // as the proxy's sockets
constexpr int kMaxStreams = 64;

std::atomic<std::uint64_t> g_packets{0};
std::atomic<bool> g_stopping{false};

struct Receiver {
    SOCKET socket = INVALID_SOCKET;
    PTP_IO io = nullptr;
    OVERLAPPED overlapped{};
    sockaddr_in from{};
    int fromLength = 0;
    DWORD flags = 0;
    char bytes[2048];
};

void Post(Receiver& receiver)
{
    StartThreadpoolIo(receiver.io);
    receiver.overlapped = {};
    receiver.fromLength = sizeof receiver.from;
    receiver.flags = 0;
    WSABUF buffer{sizeof receiver.bytes, receiver.bytes};
    if (WSARecvFrom(receiver.socket, &buffer, 1, nullptr, &receiver.flags, reinterpret_cast<sockaddr*>(&receiver.from),
                    &receiver.fromLength, &receiver.overlapped, nullptr) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING)
        CancelThreadpoolIo(receiver.io);
}

VOID CALLBACK OnCompletion(PTP_CALLBACK_INSTANCE, PVOID context, PVOID, ULONG result, ULONG_PTR, PTP_IO)
{
    auto& receiver = *static_cast<Receiver*>(context);
    if (result == ERROR_OPERATION_ABORTED || g_stopping.load())
        return;
    if (result == NO_ERROR)
        g_packets.fetch_add(1, std::memory_order_relaxed);
    Post(receiver);
}

int Fail(const char* what)
{
    std::fprintf(stderr, "receive-floor: %s (error %d)\n", what, WSAGetLastError());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int streams = argc == 2 ? std::atoi(argv[1]) : 0;
    if (streams < 1 || streams > kMaxStreams) {
        std::fprintf(stderr, "usage: receive-floor STREAMS\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return Fail("no Winsock");
    PTP_POOL pool = CreateThreadpool(nullptr);
    if (!pool)
        return Fail("no thread pool");
    SetThreadpoolThreadMaximum(pool, kPoolThreads);
    if (!SetThreadpoolThreadMinimum(pool, kPoolThreads))
        return Fail("no pool threads");
    TP_CALLBACK_ENVIRON environment;
    InitializeThreadpoolEnvironment(&environment);
    SetThreadpoolCallbackPool(&environment, pool);

    std::vector<std::unique_ptr<Receiver>> receivers;
    std::string ports = "ports";
    for (int i = 0; i < streams; ++i) {
        auto receiver = std::make_unique<Receiver>();
        receiver->socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (receiver->socket == INVALID_SOCKET)
            return Fail("no socket");
        setsockopt(receiver->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBufferSize),
                   sizeof kReceiveBufferSize);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof local;
        if (bind(receiver->socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(receiver->socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return Fail("cannot bind");
        receiver->io =
            CreateThreadpoolIo(reinterpret_cast<HANDLE>(receiver->socket), OnCompletion, receiver.get(), &environment);
        if (!receiver->io)
            return Fail("no pool I/O");
        ports += " " + std::to_string(ntohs(local.sin_port));
        receivers.push_back(std::move(receiver));
    }
    for (auto& receiver : receivers)
        Post(*receiver);
    std::printf("%s\n", ports.c_str());
    std::fflush(stdout);

    std::string line;
    std::getline(std::cin, line);
    g_stopping.store(true);
    std::printf("received %llu\n", static_cast<unsigned long long>(g_packets.load()));
    std::fflush(stdout);
    for (auto& receiver : receivers)
        CancelIoEx(reinterpret_cast<HANDLE>(receiver->socket), nullptr);
    // The pending reads end with the process.
    ExitProcess(0);
}
