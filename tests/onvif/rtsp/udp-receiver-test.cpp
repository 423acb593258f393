// The UDP receiver against datagrams sent here from the source it expects and, by a helper of the host system, from a
// stranger on another loopback address.
#include "onvif/udpstreaming/rtp-receive-request.h"
#include "onvif/udpstreaming/ts-receive-request.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The allocations of each thread, counted by the program's own operator new.
thread_local std::uint64_t t_allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++t_allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace ONVIF {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A blocking UDP socket on a loopback address, with a short receive time-out.
class Peer {
public:
    explicit Peer(const char* address, std::uint16_t port = 0) : m_socket(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP))
    {
        sockaddr_in local = Address(address, port);
        m_bound = bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        DWORD timeout = 200;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        int length = sizeof local;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~Peer() { closesocket(m_socket); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Bound() const { return m_bound; }
    std::uint16_t Port() const { return m_port; }
    void SendTo(std::uint16_t port, const Bytes& bytes) const
    {
        const auto to = Address("127.0.0.1", port);
        sendto(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The datagrams that come within the time.
    std::vector<Bytes> Receive(std::chrono::milliseconds within) const
    {
        std::vector<Bytes> received;
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            char buffer[2048];
            const int n = recv(m_socket, buffer, sizeof buffer, 0);
            if (n > 0)
                received.emplace_back(buffer, buffer + n);
        }
        return received;
    }

private:
    static sockaddr_in Address(const char* text, std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, text, &address.sin_addr);
        return address;
    }

    SOCKET m_socket;
    bool m_bound = false;
    std::uint16_t m_port = 0;
};

// The server's RTP and RTCP sockets, on neighbouring ports.
struct Server {
    std::unique_ptr<Peer> rtp, rtcp;
};

Server MakeServer()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto rtp = std::make_unique<Peer>("127.0.0.1");
        const auto next = static_cast<std::uint16_t>(rtp->Port() + 1);
        auto rtcp = std::make_unique<Peer>("127.0.0.1", next);
        if (rtp->Bound() && rtcp->Bound() && rtcp->Port() == next && next != 0)
            return {std::move(rtp), std::move(rtcp)};
    }
    ADD_FAILURE() << "no two neighbouring ports are free";
    return {};
}

std::string Hex(const Bytes& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

// Datagrams from 127.0.0.2; the command returns once they are sent.
void SendFromStranger(std::uint16_t port, const Bytes& bytes, int count = 1)
{
    test::Shell(test::Python + " tests/onvif/rtsp/send-from.py 127.0.0.2 " + std::to_string(port) + " " + Hex(bytes) +
                " " + std::to_string(count));
}

Bytes Rtp(std::uint16_t seq, std::uint8_t type = 96)
{
    return {0x80,
            static_cast<std::uint8_t>(0x80 | type),
            static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(seq),
            0,
            0,
            0,
            1,
            0,
            0,
            0,
            7,
            0x11};
}

// RFC 3550 6.4.1 with an NTP time and no report blocks.
const Bytes SenderReport = {0x80, 200, 0, 6, 0, 0, 0, 7, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes ReceiverReport = {0x80, 201, 0, 1, 0, 0, 0, 9};
const Bytes Goodbye = {0x81, 203, 0, 1, 0, 0, 0, 7};

struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint16_t> sequence;
    std::vector<bool> timed;
    bool failed = false;
    // Made by the pool threads between handing on one datagram and the next on the same thread: what a datagram
    // costs on its way from the socket.
    std::uint64_t allocations = 0;

    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }
};

// A receiver of the session's one video section from 127.0.0.1, its client ports open.
std::shared_ptr<RTPReceiveRequest> Receiver(SDPSession& session)
{
    SDPSubsession video;
    video.mediaType = mtVideo;
    video.protocol = "RTP/AVP";
    video.payloadTypes[96] = {};
    video.address = zebbase::IPAddress(std::string("127.0.0.1"));
    session.subsessions = {video};
    session.network = zebbase::Network(video.address, 32);
    auto receiver = std::make_shared<RTPReceiveRequest>(session, video.address);
    EXPECT_TRUE(receiver->Init(zebbase::AddressType::IPv4));
    return receiver;
}

class UdpReceiverTest : public test::RuntimeTest {
protected:
    // A receiver of one video section from 127.0.0.1, whose server sends from the server peer's ports.
    std::shared_ptr<RTPReceiveRequest> Start(const Peer& server, const std::shared_ptr<Delivered>& delivered)
    {
        auto receiver = Receiver(m_session);
        SetupResponse answer;
        answer.serverPorts = {server.Port(), static_cast<std::uint32_t>(server.Port() + 1)};
        EXPECT_TRUE(receiver->OnSetupAnswer(m_session.subsessions.front(), answer));
        m_clientPort = m_session.subsessions.front().clientPort;
        receiver->Start([delivered](const RtpPacketCbArg& arg) {
            thread_local const Delivered* counting = nullptr;
            thread_local std::uint64_t countedTo = 0;
            const std::scoped_lock lock(delivered->mutex);
            if (counting == delivered.get())
                delivered->allocations += t_allocations - countedTo;
            if (arg.result == RtpPacketCbArg::ReceiverFailed) {
                delivered->failed = true;
            } else {
                delivered->sequence.push_back(static_cast<std::uint16_t>((arg.data[2] << 8) | arg.data[3]));
                delivered->timed.push_back(arg.timing != nullptr);
            }
            delivered->changed.notify_all();
            counting = delivered.get();
            countedTo = t_allocations;
        });
        return receiver;
    }

    // Makes the server's two sockets and starts a receiver of them that records into m_delivered; null when no two
    // neighbouring ports are free.
    std::shared_ptr<RTPReceiveRequest> StartWithServer()
    {
        m_server = MakeServer();
        return m_server.rtp ? Start(*m_server.rtp, m_delivered) : nullptr;
    }

    SDPSession m_session;
    std::uint16_t m_clientPort = 0;
    Server m_server;
    const std::shared_ptr<Delivered> m_delivered = std::make_shared<Delivered>();
};

TEST_F(UdpReceiverTest, TakesOnlyTheSourcesDatagramsAndAnswersOnlyItsSenderReports)
{
    const auto receiver = StartWithServer();
    ASSERT_TRUE(receiver);
    const auto& server = *m_server.rtp;
    const auto& serverRtcp = *m_server.rtcp;
    const auto& delivered = m_delivered;
    const auto opening = server.Receive(500ms);
    ASSERT_EQ(opening.size(), 1u) << "the packet that opens the path";
    EXPECT_EQ(opening[0], (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})) << "an RTP header alone";
    const auto first = serverRtcp.Receive(300ms);
    ASSERT_EQ(first.size(), 1u) << "the first receiver report";
    ASSERT_EQ(first[0].size(), 8u) << "RFC 3550 6.4.2 without report blocks";
    EXPECT_EQ(Bytes(first[0].begin(), first[0].begin() + 4), (Bytes{0x80, 201, 0, 1}));

    SendFromStranger(m_clientPort, Rtp(100));
    SendFromStranger(static_cast<std::uint16_t>(m_clientPort + 1), SenderReport);
    serverRtcp.SendTo(m_clientPort + 1, ReceiverReport);
    serverRtcp.SendTo(m_clientPort + 1, Goodbye);
    server.SendTo(m_clientPort, Rtp(1));
    ASSERT_TRUE(delivered->WaitFor([&] { return !delivered->sequence.empty(); }, 5s));
    EXPECT_TRUE(serverRtcp.Receive(500ms).empty()) << "a stranger's report, a receiver report or a goodbye";

    serverRtcp.SendTo(m_clientPort + 1, SenderReport);
    const auto answers = serverRtcp.Receive(500ms);
    ASSERT_EQ(answers.size(), 1u) << "the answer to the sender report";
    EXPECT_EQ(answers[0], first[0]) << "the same report";
    server.SendTo(m_clientPort, Rtp(2));
    ASSERT_TRUE(delivered->WaitFor([&] { return delivered->sequence.size() >= 2; }, 5s));
    std::this_thread::sleep_for(200ms);
    receiver->Cancel();
    const std::scoped_lock lock(delivered->mutex);
    EXPECT_EQ(delivered->sequence, (std::vector<std::uint16_t>{1, 2})) << "the stranger's packet is dropped";
    EXPECT_EQ(delivered->timed, (std::vector<bool>{false, true})) << "only the source's sender report times";
}

// A running stream's datagram costs no allocation on its way from the socket to the handler: the reads, their chunks
// and what a completion hands on are made once.
TEST_F(UdpReceiverTest, HandsOnADatagramWithoutAnAllocation)
{
    const auto receiver = StartWithServer();
    ASSERT_TRUE(receiver);
    const auto& server = *m_server.rtp;
    const auto& delivered = m_delivered;
    constexpr std::uint16_t kDatagrams = 200;
    for (std::uint16_t seq = 1; seq <= kDatagrams && !HasFailure(); ++seq) {
        server.SendTo(m_clientPort, Rtp(seq));
        ASSERT_TRUE(delivered->WaitFor([&] { return delivered->sequence.size() >= seq; }, 5s)) << seq;
    }
    receiver->Cancel();
    const std::scoped_lock lock(delivered->mutex);
    // The count takes in what else runs on those threads meanwhile, such as the media watchdog's timer.
    EXPECT_LT(delivered->allocations, kDatagrams / 10u);
}

// Datagrams that are dropped show no media: the receiver fails as when nothing comes.
TEST_F(UdpReceiverTest, FailsWhenOnlyDroppedDatagramsCome)
{
    const auto receiver = StartWithServer();
    ASSERT_TRUE(receiver);
    const auto& server = *m_server.rtp;
    const auto& delivered = m_delivered;
    receiver->MediaStarted();
    // A stranger's packets and the source's runts, 50 ms apart, for 6 s: twice the watchdog's time.
    std::thread stranger([&] { SendFromStranger(m_clientPort, Rtp(1), 120); });
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < end && !delivered->WaitFor([&] { return delivered->failed; }, 50ms))
        server.SendTo(m_clientPort, {0x80, 0x80, 0, 1}); // shorter than an RTP header
    stranger.join();
    EXPECT_TRUE(delivered->WaitFor([&] { return delivered->failed; }, 1s));
    receiver->Cancel();
    const std::scoped_lock lock(delivered->mutex);
    EXPECT_TRUE(delivered->sequence.empty());
}

// A transport-stream receiver of one section on a free port from 127.0.0.1; null when none could be opened.
std::shared_ptr<TSReceiveRequest> TsReceiver(SDPSession& session)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto port = Peer("127.0.0.1").Port(); // free a moment ago
        SDPSubsession ts;
        ts.mediaType = mtVideo;
        ts.protocol = "UDP";
        ts.address = zebbase::IPAddress(std::string("127.0.0.1"));
        ts.serverPort = port;
        session.subsessions = {ts};
        session.network = zebbase::Network(ts.address, 32);
        auto receiver = std::make_shared<TSReceiveRequest>(session, ts.address);
        if (receiver->Init(zebbase::AddressType::IPv4))
            return receiver;
    }
    return nullptr;
}

// One thread sends the source's datagrams while the test's thread cancels a receiver in the middle of handing one on,
// round after round, for the RTP and the transport-stream receiver: Cancel returns only once the handler has
// returned, and the handler is not called again.
TEST_F(UdpReceiverTest, ACancelReturnsAfterTheHandlerAndNoCallFollows)
{
    constexpr int kRounds = 100; // half of them each
    struct Calls {
        std::atomic<int> running{0};
        std::atomic<bool> cancelled{false};
        std::atomic<int> afterCancel{0};
    };
    const Peer source("127.0.0.1");
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (std::uint16_t seq = 1; !done.load(); ++seq) {
            if (const auto to = port.load())
                source.SendTo(to, Rtp(seq));
            std::this_thread::sleep_for(200us);
        }
    });
    std::vector<std::shared_ptr<Calls>> rounds;
    int overlapping = 0, unstarted = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool rtp = round % 2 == 0;
        SDPSession session;
        std::shared_ptr<IReceiveRequest> receiver;
        if (rtp)
            receiver = Receiver(session);
        else
            receiver = TsReceiver(session);
        if (HasFailure() || !receiver || !receiver->OnSetupAnswer(session.subsessions.front(), SetupResponse{})) {
            ADD_FAILURE() << "no receiver in round " << round;
            break;
        }
        const auto calls = rounds.emplace_back(std::make_shared<Calls>());
        receiver->Start([calls](const RtpPacketCbArg&) {
            ++calls->running;
            if (calls->cancelled.load())
                ++calls->afterCancel;
            // Longer than closing the sockets takes, which Cancel does too.
            const auto until = std::chrono::steady_clock::now() + 50ms;
            while (std::chrono::steady_clock::now() < until) {
            }
            --calls->running;
        });
        port.store(rtp ? session.subsessions.front().clientPort : session.subsessions.front().serverPort);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (calls->running.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (calls->running.load() == 0)
            ++unstarted;
        receiver->Cancel();
        if (calls->running.load() != 0)
            ++overlapping;
        calls->cancelled.store(true);
        port.store(0);
    }
    done.store(true);
    sender.join();
    std::this_thread::sleep_for(200ms); // what the cancelled receivers still had on its way
    int after = 0;
    for (const auto& calls : rounds)
        after += calls->afterCancel.load();
    EXPECT_EQ(unstarted, 0) << "rounds in which no datagram came";
    EXPECT_EQ(overlapping, 0) << "cancels that returned while the handler ran";
    EXPECT_EQ(after, 0) << "calls of the handler after its receiver's cancel returned";
}

} // namespace
} // namespace ONVIF
