#include "zebbase/net/udp-socket.h"

#include "support/files.h"
#include "support/process.h"
#include "support/scripted-peer.h"
#include "zebbase/req/runtime-fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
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

struct Datagram {
    std::string bytes;
    bool truncated;
    EndPoint sender;
};

// Keeps reads in flight on a socket, each re-armed as it completes, and files the datagrams by the order in which
// their reads were issued, as a receive stream hands them out.
class Receiver {
public:
    Receiver(std::shared_ptr<UDPSocket> socket, std::size_t entries) : m_socket(std::move(socket)), m_entries(entries)
    {
        for (auto& entry : m_entries)
            entry.owner = this;
    }

    ~Receiver()
    {
        m_socket->Close();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_pending == 0; });
    }

    void Arm()
    {
        const std::scoped_lock lock(m_mutex);
        for (auto& entry : m_entries)
            Arm(entry);
    }

    // The datagrams of the first count reads, in issue order; fewer when they did not come in time.
    std::vector<Datagram> Wait(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_received.size() >= count; });
        std::vector<Datagram> datagrams;
        for (const auto& [sequence, datagram] : m_received) {
            if (datagrams.size() == count)
                break;
            datagrams.push_back(datagram);
        }
        return datagrams;
    }

    std::size_t Aborted()
    {
        const std::scoped_lock lock(m_mutex);
        return m_aborted;
    }

private:
    struct Entry : AsyncIOCallback {
        void IoCallback(std::uint32_t ioResult, std::uint64_t bytes) override
        {
            owner->Completed(*this, ioResult, bytes);
        }

        Receiver* owner = nullptr;
        char buffer[BufferSize];
        SenderAddress sender;
        std::uint64_t sequence = 0;
    };

    // Under the lock, so that issue order is sequence order; the read's completion never runs inside the call.
    void Arm(Entry& entry)
    {
        entry.sequence = m_next++;
        ++m_pending;
        entry.PrepareRawIo();
        m_socket->ReadFrom(entry, entry.buffer, sizeof entry.buffer, entry.sender);
    }

    void Completed(Entry& entry, std::uint32_t ioResult, std::uint64_t bytes)
    {
        UDPData item;
        item.data = reinterpret_cast<std::uint8_t*>(entry.buffer);
        item.length = sizeof entry.buffer;
        const auto outcome = UDPSocket::CompleteRead(ioResult, bytes, entry.sender, item);
        const std::scoped_lock lock(m_mutex);
        --m_pending;
        if (outcome == UDPSocket::ReadOutcome::Aborted)
            ++m_aborted;
        else
            m_received[entry.sequence] = {std::string(entry.buffer, item.transferred), item.truncated, item.remote};
        if (outcome == UDPSocket::ReadOutcome::Received)
            Arm(entry);
        // Under the lock: the destructor may end the receiver as soon as the last read has ended.
        m_changed.notify_all();
    }

    std::shared_ptr<UDPSocket> m_socket;
    std::vector<Entry> m_entries;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Datagram> m_received;
    std::uint64_t m_next = 1;
    std::size_t m_pending = 0;
    std::size_t m_aborted = 0;
};

std::shared_ptr<UDPSocket> Plain(const EndPoint& local)
{
    return std::dynamic_pointer_cast<UDPSocket>(IUDPSocket::Create(local, {}));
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
    receiver.Arm();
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
    Receiver receiver(socket, 1);
    receiver.Arm();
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
    receiver.Arm();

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

    // The read still pending ends aborted, once; so does the re-armed one.
    receiving->Close();
    receiving->Close();
    for (int i = 0; i < 100 && receiver.Aborted() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(receiver.Aborted(), 2u);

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

TEST_F(UDPSocketTest, MakesNoSocketForAnInvalidEndPoint)
{
    EXPECT_FALSE(IUDPSocket::Create(EndPoint(), {}));
    const auto port = test::ScriptedPeer::UnusedPort();
    const auto first = Plain(Loopback(port));
    ASSERT_TRUE(first);
    EXPECT_FALSE(Plain(Loopback(port))) << "a unicast socket must not share its port";
}

} // namespace
} // namespace zebbase
