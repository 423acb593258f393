#include "zebbase/net/udp-socket.h"

#include "support/files.h"
#include "support/process.h"
#include "support/scripted-peer.h"
#include "zebbase/req/runtime-fixture.h"
#include "zebbase/text/char-stream.h"

#include <gtest/gtest.h>

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zebbase {
namespace {

constexpr std::uint64_t BufferSize = 1520;

EndPoint Loopback(std::uint16_t port)
{
    return {IPAddress(std::string("127.0.0.1")), port};
}

// A socket may send to it only once it has been given leave to broadcast, which ours never are.
EndPoint Broadcast()
{
    return {IPAddress(std::string("255.255.255.255")), 9};
}

struct Datagram {
    std::string bytes;
    bool truncated;
    EndPoint sender;
    EndPoint local;
};

// A receive stream of a socket, whose datagrams it copies out as they are handed over, letting each buffer go.
class Receiver {
public:
    Receiver(std::shared_ptr<IUDPSocket> socket, std::uint64_t count)
        : m_socket(std::move(socket)), m_read(m_socket->ReqRead(count, BufferSize, 0))
    {
        m_read->Start([this](const std::shared_ptr<IRequest>&) { Drain(); });
    }

    ~Receiver() { Stop(); }

    // Ends the stream as its owners do: cancelled, then closed.
    Status Stop()
    {
        m_read->Cancel();
        m_socket->Close();
        m_read->Wait();
        return m_read->GetStatus();
    }

    // The first count datagrams; fewer when they did not come in time.
    std::vector<Datagram> Wait(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_received.size() >= count; });
        return m_received;
    }

    // What has come so far, without waiting.
    std::size_t Count()
    {
        const std::scoped_lock lock(m_mutex);
        return m_received.size();
    }

private:
    void Drain()
    {
        while (m_read->Next()) {
            const auto& item = *m_read->Get();
            const std::scoped_lock lock(m_mutex);
            m_received.push_back({std::string(reinterpret_cast<const char*>(item.data), item.transferred),
                                  item.truncated, item.remote, item.local});
            m_changed.notify_all();
        }
    }

    std::shared_ptr<IUDPSocket> m_socket;
    std::shared_ptr<IUDPSocket::ReadRequest> m_read;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Datagram> m_received;
};

std::shared_ptr<IUDPSocket> Plain(const EndPoint& local)
{
    return IUDPSocket::Create(local, {});
}

std::string Burst(std::uint16_t port, int count, int size, const std::string& oversized)
{
    return test::Shell(test::Python + " " + test::Quoted(test::ProjectPath("tests/zebbase/net/udp-burst.py")) +
                       " 127.0.0.1 " + std::to_string(port) + " " + std::to_string(count) + " " + std::to_string(size) +
                       " " + oversized);
}

std::string Numbered(int number, std::size_t size)
{
    auto text = std::to_string(number);
    text.insert(0, 8 - text.size(), '0');
    text.resize(size, '.');
    return text;
}

using UDPSocketTest = test::RuntimeTest;

// A sender that we did not write sends as fast as it can; every datagram arrives, in order, and the one too large
// for its buffer comes once, cut to the buffer, with the next one whole.
TEST_F(UDPSocketTest, ReceivesABurstCompleteAndInOrder)
{
    constexpr int Count = 2000, Size = 200, Oversized = 700;
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto socket = Plain(Loopback(port));
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->GetLocalEndPoint(), Loopback(port));
    Receiver receiver(socket, 64);
    EXPECT_EQ(Burst(port, Count, Size, std::to_string(Oversized)), "sent 2000\n");
    const auto datagrams = receiver.Wait(Count);
    ASSERT_EQ(datagrams.size(), static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        const auto& datagram = datagrams[static_cast<std::size_t>(i)];
        const auto size = i == Oversized ? BufferSize : Size;
        ASSERT_EQ(datagram.bytes, Numbered(i, size)) << i << " of " << datagrams.size();
        ASSERT_EQ(datagram.truncated, i == Oversized) << i;
        ASSERT_EQ(datagram.sender.GetAddress(), IPAddress(std::string("127.0.0.1")));
    }
}

// Datagrams that wait in the socket before any read is issued arrive as well, the oversized one cut once.
TEST_F(UDPSocketTest, ReceivesQueuedDatagramsAndCutsAnOversizedOne)
{
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto socket = Plain(Loopback(port));
    ASSERT_TRUE(socket);
    EXPECT_EQ(Burst(port, 3, 100, "1"), "sent 3\n");
    // The stream keeps the item last handed over until it moves past it, so two buffers are the least that flow.
    Receiver receiver(socket, 2);
    const auto datagrams = receiver.Wait(3);
    ASSERT_EQ(datagrams.size(), 3u);
    EXPECT_EQ(datagrams[0].bytes, Numbered(0, 100));
    EXPECT_EQ(datagrams[1].bytes, Numbered(1, BufferSize));
    EXPECT_TRUE(datagrams[1].truncated);
    EXPECT_EQ(datagrams[2].bytes, Numbered(2, 100));
    EXPECT_FALSE(datagrams[2].truncated);
}

TEST_F(UDPSocketTest, WritesADatagramAndEndsEveryOperationOnClose)
{
    const auto to = Loopback(test::ScriptedPeer::UnusedPort());
    const auto from = Loopback(test::ScriptedPeer::UnusedPort());
    const auto receiving = Plain(to), sending = Plain(from);
    ASSERT_TRUE(receiving && sending);
    Receiver receiver(receiving, 2);

    const std::string hello = "hello";
    const auto write = sending->ReqWrite(to, hello.data(), hello.size());
    write->Start(nullptr);
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Succeeded);
    EXPECT_EQ(write->GetResult()->transferred, hello.size());
    EXPECT_EQ(write->GetResult()->socket, sending);
    const auto datagrams = receiver.Wait(1);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].bytes, hello);
    EXPECT_EQ(datagrams[0].sender, from);

    // Each chunk of a stream, at most 735 bytes, leaves as one datagram.
    const std::string text(2000, 'x');
    NarrowStream stream;
    stream << text;
    const auto streamed = sending->ReqWrite(to, std::move(stream));
    streamed->Start(nullptr);
    streamed->Wait();
    EXPECT_EQ(streamed->GetStatus(), Status::Succeeded);
    const auto all = receiver.Wait(4);
    ASSERT_EQ(all.size(), 4u);
    for (int i = 1; i < 4; ++i)
        EXPECT_LE(all[i].bytes.size(), 735u);
    EXPECT_EQ(all[1].bytes + all[2].bytes + all[3].bytes, text);
    EXPECT_EQ(all[3].local, to);

    // The reads still pending end the stream once the socket is closed, and none of them counts as a datagram.
    EXPECT_EQ(receiver.Stop(), Status::Cancelled);
    receiving->Close();
    EXPECT_EQ(receiver.Count(), 4u);

    sending->Close();
    const auto thread = std::this_thread::get_id();
    std::thread::id reported;
    const auto late = sending->ReqWrite(to, hello.data(), hello.size());
    late->Start([&](const std::shared_ptr<IRequest>&) { reported = std::this_thread::get_id(); });
    late->Wait();
    EXPECT_EQ(late->GetStatus(), Status::Succeeded);
    EXPECT_EQ(late->GetResult()->transferred, 0u);
    EXPECT_NE(reported, thread);
}

// Writes started at once from several threads, more than the system sends at the moment they start, so that some
// wait in the system after their start has returned: each still completes, leaves whole, and reaches the peer that
// it was written to.
TEST_F(UDPSocketTest, SendsWritesStartedAtOnceEachToItsOwnPeer)
{
    constexpr int Count = 200, Size = 1000, Threads = 4;
    const EndPoint to[] = {Loopback(test::ScriptedPeer::UnusedPort()), Loopback(test::ScriptedPeer::UnusedPort())};
    const auto first = Plain(to[0]), second = Plain(to[1]), sending = Plain(Loopback(0));
    ASSERT_TRUE(first && second && sending);
    Receiver receivers[] = {{first, 64}, {second, 64}};
    std::vector<std::string> texts;
    std::vector<std::shared_ptr<IUDPSocket::WriteRequest>> writes;
    texts.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        texts.push_back(Numbered(i, Size));
        writes.push_back(sending->ReqWrite(to[i % 2], texts.back().data(), Size));
    }
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;
    const auto onEnd = [&](const std::shared_ptr<IRequest>&) {
        const std::scoped_lock lock(mutex);
        ++ended;
        changed.notify_all();
    };
    // The threads stay until the writes have ended, as a pool's threads do: a write that waits in the system may
    // need the thread that started it.
    const auto allEnded = [&] {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended == Count; });
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < Count; i += Threads)
                writes[static_cast<std::size_t>(i)]->Start(onEnd);
            allEnded();
        });
    for (auto& thread : threads)
        thread.join();
    if (!allEnded()) {
        const std::scoped_lock lock(mutex);
        ADD_FAILURE() << Count - ended << " writes never ended";
    }
    sending->Close(); // ends any write still pending, before what it points at goes
    int unsent = 0;
    for (const auto& write : writes) {
        write->Wait();
        unsent += write->GetStatus() != Status::Succeeded || write->GetResult()->transferred != Size;
    }
    EXPECT_EQ(unsent, 0);
    for (int peer = 0; peer < 2; ++peer) {
        std::set<std::string> expected;
        for (int i = peer; i < Count; i += 2)
            expected.insert(texts[static_cast<std::size_t>(i)]);
        int stray = 0;
        for (const auto& datagram : receivers[peer].Wait(Count / 2))
            stray += expected.erase(datagram.bytes) == 0;
        EXPECT_EQ(stray, 0) << "peer " << peer;
        EXPECT_TRUE(expected.empty()) << expected.size() << " missing at peer " << peer;
    }
}

TEST_F(UDPSocketTest, SendsAndReceivesOverIPv6)
{
    const IPAddress loopback(std::string("::1"));
    const EndPoint to(loopback, test::ScriptedPeer::UnusedPort()), from(loopback, test::ScriptedPeer::UnusedPort());
    const auto receiving = Plain(to), sending = Plain(from);
    ASSERT_TRUE(receiving && sending);
    Receiver receiver(receiving, 2);
    const std::string hello = "hello over IPv6";
    const auto write = sending->ReqWrite(to, hello.data(), hello.size());
    write->Start(nullptr);
    write->Wait();
    EXPECT_EQ(write->GetResult()->transferred, hello.size());
    const auto datagrams = receiver.Wait(1);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].bytes, hello);
    EXPECT_EQ(datagrams[0].sender, from);
    EXPECT_EQ(datagrams[0].local, to);
    sending->Close();
}

// A cancelled stream arms no read again, so once its pending reads have each taken a datagram the socket is idle.
TEST_F(UDPSocketTest, RunsItsIdleCallbackWhenTheLastReadHasEnded)
{
    std::mutex mutex;
    std::condition_variable changed;
    int idle = 0;
    UDPSocketOptions options;
    options.idleCallback = [&](const std::shared_ptr<IUDPSocket>&) {
        const std::scoped_lock lock(mutex);
        ++idle;
        changed.notify_all();
    };
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto socket = IUDPSocket::Create(Loopback(port), options);
    ASSERT_TRUE(socket);
    const auto read = socket->ReqRead(3, BufferSize, 0);
    read->Start([&](const std::shared_ptr<IRequest>&) {
        while (read->Next()) {
        }
    });
    read->Cancel();
    EXPECT_EQ(Burst(port, 2, 10, ""), "sent 2\n");
    {
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return idle > 0; }))
            << "a read is still pending";
    }
    EXPECT_EQ(Burst(port, 1, 10, ""), "sent 1\n");
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return idle > 0; }));
        EXPECT_EQ(idle, 1);
    }
    socket->Close();
    read->Wait();
    EXPECT_EQ(read->GetStatus(), Status::Cancelled);
}

// The bytes that the process heap holds, where the system keeps its own records of the pool's objects.
std::int64_t ProcessHeapBytes()
{
    const HANDLE heap = GetProcessHeap();
    std::int64_t bytes = 0;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += static_cast<std::int64_t>(entry.cbData);
    }
    HeapUnlock(heap);
    return bytes;
}

// Runs a socket's life a hundred times, after ten to warm up, and holds the process heap's growth to the bound.
template <class Cycle>
void ExpectHeapGrowthBelow(const Cycle& cycle, std::int64_t boundPerSocket)
{
    constexpr int Sockets = 100;
    for (int i = 0; i < 10; ++i)
        cycle();
    const auto before = ProcessHeapBytes();
    for (int i = 0; i < Sockets && !::testing::Test::HasFailure(); ++i)
        cycle();
    const auto grown = ProcessHeapBytes() - before;
    EXPECT_LE(grown, boundPerSocket * Sockets) << grown / Sockets << " bytes a socket";
}

// A socket closed while its reads are pending leaves nothing of itself in the system's records once they have ended:
// the pool object of a socket may be closed only when no operation on it is outstanding, and one closed earlier is
// never freed under Wine (about 340 bytes a socket here). Wine keeps a small record of every pool object that had
// completions, 96 bytes for a socket's few reads, so the bound allows a little more than that. Each socket has also
// had a send refused at once, which must not count as outstanding.
TEST_F(UDPSocketTest, LeavesNothingBehindWhenClosedWithReadsPending)
{
    constexpr std::int64_t BoundPerSocket = 128;
    const auto sending = Plain(Loopback(test::ScriptedPeer::UnusedPort()));
    ASSERT_TRUE(sending);
    const auto cycle = [&] {
        const auto to = Loopback(test::ScriptedPeer::UnusedPort());
        const auto socket = Plain(to);
        ASSERT_TRUE(socket);
        Receiver receiver(socket, 4);
        const std::string hello = "hello";
        const auto write = sending->ReqWrite(to, hello.data(), hello.size());
        write->Start(nullptr);
        write->Wait();
        EXPECT_EQ(receiver.Wait(1).size(), 1u);
        const auto refused = socket->ReqWrite(Broadcast(), hello.data(), hello.size());
        refused->Start(nullptr);
        refused->Wait();
        EXPECT_EQ(refused->GetResult()->transferred, 0u);
        EXPECT_EQ(receiver.Stop(), Status::Cancelled);
    };
    ExpectHeapGrowthBelow(cycle, BoundPerSocket);
}

// A socket closed with nothing in flight gives its pool object back at once, since no completion is left to do so.
// Under Wine such a socket still leaves 192 bytes behind here whatever we do, and a pool object never closed about 250
// more, so the bound lies between the two.
TEST_F(UDPSocketTest, LeavesNothingBehindWhenClosedWithNothingInFlight)
{
    constexpr std::int64_t BoundPerSocket = 320;
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto cycle = [port] {
        const auto socket = Plain(Loopback(port));
        ASSERT_TRUE(socket);
        socket->Close();
    };
    ExpectHeapGrowthBelow(cycle, BoundPerSocket);
}

// A read that ends with an error once its socket is closed was cut off by the close, whatever code the system gives:
// it is an abort, so that the stream arms no more, and never a datagram. On an open socket the same error is an empty
// datagram and the stream goes on.
TEST_F(UDPSocketTest, AReadEndingWithAnErrorAfterTheCloseIsAnAbortNotADatagram)
{
    using Outcome = UDPSocket::ReadOutcome;
    const auto socket = std::dynamic_pointer_cast<UDPSocket>(Plain(Loopback(test::ScriptedPeer::UnusedPort())));
    ASSERT_TRUE(socket);
    const struct {
        bool closed;
        std::uint32_t ioResult;
        Outcome outcome;
        std::uint64_t transferred;
    } cases[] = {
        {false, 0, Outcome::Received, 7},
        {false, ERROR_MORE_DATA, Outcome::Received, 7},
        {false, WSAECONNRESET, Outcome::Received, 7},
        {false, ERROR_OPERATION_ABORTED, Outcome::Aborted, 0},
        {false, WSAENOTSOCK, Outcome::Aborted, 0},
        {true, 0, Outcome::Received, 7},
        {true, ERROR_MORE_DATA, Outcome::Received, 7},
        {true, WSAECONNRESET, Outcome::Aborted, 0},
        {true, ERROR_CONNECTION_ABORTED, Outcome::Aborted, 0},
        {true, ERROR_OPERATION_ABORTED, Outcome::Aborted, 0},
    };
    std::uint8_t bytes[16] = {};
    for (const auto& [closed, ioResult, outcome, transferred] : cases) {
        if (closed)
            socket->Close();
        UDPData item;
        item.data = bytes;
        item.length = sizeof bytes;
        EXPECT_EQ(socket->CompleteRead(ioResult, 7, item), outcome) << ioResult << (closed ? " closed" : " open");
        EXPECT_EQ(item.transferred, transferred) << ioResult;
        EXPECT_EQ(item.truncated, ioResult == ERROR_MORE_DATA) << ioResult;
    }
}

// A send that the system refuses at once ends as a failed send does, on a pool thread, and leaves nothing for the
// runtime's shutdown to wait for.
TEST_F(UDPSocketTest, ShutdownReturnsAfterSendsThatFailedAtOnce)
{
    const auto socket = Plain(Loopback(test::ScriptedPeer::UnusedPort()));
    ASSERT_TRUE(socket);
    // The broadcast address without the socket's leave to broadcast, and an address of the other family.
    const EndPoint destinations[] = {Broadcast(), {IPAddress(std::string("::1")), 9}};
    const std::string hello = "hello";
    const auto thread = std::this_thread::get_id();
    for (const auto& destination : destinations) {
        std::atomic<bool> elsewhere = false;
        const auto write = socket->ReqWrite(destination, hello.data(), hello.size());
        write->Start([&](const std::shared_ptr<IRequest>&) { elsewhere = std::this_thread::get_id() != thread; });
        write->Wait();
        EXPECT_EQ(write->GetStatus(), Status::Succeeded);
        EXPECT_EQ(write->GetResult()->transferred, 0u) << destination.GetAddress().ToStringA();
        EXPECT_TRUE(elsewhere);
    }
    socket->Close();
    EXPECT_TRUE(StopRuntimeWithin(std::chrono::seconds(30))) << "Shutdown still waits for an operation";
}

// Datagrams keep arriving on one thread while another cancels and closes the stream: in every round the stream ends
// Cancelled and once, and no read that the close cut off is handed on as a datagram, empty or with stale bytes.
TEST_F(UDPSocketTest, DatagramsArrivingWhileTheStreamIsCancelledAndClosedEndItCancelledAndOnlyWhole)
{
    constexpr int Rounds = 1000;
    const std::string payload = "datagram";
    const auto port = test::ScriptedPeer::UnusedPort();
    std::atomic<bool> sending = true;
    std::thread sender([&] {
        const SOCKET raw = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        while (sending) {
            sendto(raw, payload.data(), static_cast<int>(payload.size()), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
            std::this_thread::yield();
        }
        closesocket(raw);
    });
    int notCancelled = 0;
    int finalCalls = 0;
    int notWhole = 0;
    int whole = 0;
    for (int round = 0; round < Rounds; ++round) {
        const auto socket = Plain(Loopback(port));
        if (!socket) {
            ADD_FAILURE() << "round " << round << ": no socket";
            break;
        }
        const auto stream = socket->ReqRead(8, BufferSize, 0);
        std::atomic<int> finals = 0;
        std::atomic<int> bad = 0;
        std::atomic<int> good = 0;
        stream->Start([&](const std::shared_ptr<IRequest>&) {
            while (stream->Next()) {
                const auto& item = *stream->Get();
                const std::string bytes(reinterpret_cast<const char*>(item.data), item.transferred);
                ++(bytes == payload ? good : bad);
            }
            if (IsFinal(stream->GetStatus()))
                ++finals;
        });
        // Let a few datagrams in first, in most rounds, so that the close meets completions on their way.
        for (int wait = 0; wait < 20 && good == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        stream->Cancel();
        socket->Close();
        stream->Wait();
        notCancelled += stream->GetStatus() != Status::Cancelled;
        finalCalls += finals == 0;
        notWhole += bad.load();
        whole += good.load();
    }
    sending = false;
    sender.join();
    EXPECT_EQ(notCancelled, 0);
    EXPECT_EQ(finalCalls, 0) << "rounds whose consumer never saw the end";
    EXPECT_EQ(notWhole, 0) << "items that were no datagram";
    EXPECT_GT(whole, 0);
}

TEST_F(UDPSocketTest, MakesNoSocketForAnInvalidEndPointOrAHopLimitTheSystemRefuses)
{
    EXPECT_FALSE(IUDPSocket::Create(EndPoint(), {}));
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto first = Plain(Loopback(port));
    ASSERT_TRUE(first);
    EXPECT_FALSE(Plain(Loopback(port))) << "a unicast socket must not share its port";

    UDPSocketOptions hops;
    hops.ttl = 256;
    EXPECT_FALSE(IUDPSocket::Create(Loopback(0), hops)) << "the largest hop limit is 255";
    hops.ttl = 255;
    const auto highest = IUDPSocket::Create(Loopback(0), hops);
    ASSERT_TRUE(highest);
    highest->Close();
    first->Close();
}

} // namespace
} // namespace zebbase
